#pragma once
// A Kestrel on the head-less host with a drawing surface of the editor's size, on which a test attaches
// the perform and sequence controls it plays. The host's clock is the controls' clock: time only moves
// when the test moves it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/control_makers.h"
#include "editor/controls/foundation.h"
#include "editor/layout_data/layout_record.h"
#include "editor/layout_data/layout_variants.h"
#include "engine/loop_lanes.h"
#include "kit/graphics/igraphics.h"
#include "tests/plugin/kestrel_fixture.h"

class PerformTest : public KestrelTest {
protected:
    using Backend = kit::IGraphics::EBackend;
    using Edit = kit::HeadlessHost::Edit;

    std::unique_ptr<kit::IGraphics> ui;

    // Tests that play several cases run SetUp and TearDown again for each; the surface goes before the
    // plug-in it draws.
    void SetUp() override {
        ui.reset();
        KestrelTest::SetUp();
        Reset();
        host.SetNow(10.0);
        host.SetTransport(true, 120, 0);  // the looper runs on the musical position: 2 s per bar
        MakeSurface(Backend::kRecorder);
    }
    void TearDown() override { ui.reset(); }

    void MakeSurface(Backend backend) {
        ui.reset();
        ui = std::make_unique<kit::IGraphics>(*plug, kCanvasWidth, kCanvasHeight, 60, 1.f, backend);
        ui->LoadFont("Jost-700", "Jost-Bold.ttf");
        ui->LoadFont("Jost-600", "Jost-SemiBold.ttf");
        ui->LoadFont("Jost-500", "Jost-Medium.ttf");
        ui->EnableMouseOver(true);
    }

    // The record of that name in the default layout (the first of the name that is not a label).
    static LayoutRecord DefaultRecord(const std::string& name) {
        for (const LayoutRecord& r : BuildDefaultLayout())
            if (r.name == name && r.kind != KindLabel) return r;
        ADD_FAILURE() << "no record " << name;
        return {};
    }

    // Makes the record's control through the editor's registry (or `make`), attaches it and hands it its
    // record, as the editor build and its first layout pass do.
    kit::IControl* Attach(const LayoutRecord& record, ControlMaker make = nullptr) {
        if (!make) make = FindControlMaker(record.kind);
        EXPECT_NE(make, nullptr) << "kind " << record.kind;
        if (!make) return nullptr;
        kit::IControl* control = ui->AttachControl(make(record, plug.get()));
        if (auto* laid = dynamic_cast<Laid*>(control)) laid->ApplyLayout(record);
        return control;
    }
    kit::IControl* Attach(const std::string& name) { return Attach(DefaultRecord(name)); }

    // Input in the editor's coordinates, through the surface's hit test and captures.
    static kit::IMouseMod Mouse(bool shift = false) { return kit::IMouseMod(true, false, shift); }
    static kit::IMouseMod Touch(int64_t id) { return kit::IMouseMod(true, false, false, false, id); }
    void Press(float x, float y, const kit::IMouseMod& mod = Mouse()) { ui->OnMouseDown(x, y, mod); }
    void Release(float x, float y, const kit::IMouseMod& mod = Mouse()) { ui->OnMouseUp(x, y, mod); }
    void Drag(float x, float y, const kit::IMouseMod& mod = Mouse()) { ui->OnMouseDrag(x, y, 0, 0, mod); }
    void Click(const kit::IControl* c, const kit::IMouseMod& mod = Mouse()) {
        const kit::IRECT& r = c->GetTargetRECT();
        Press(r.MW(), r.MH(), mod);
        Release(r.MW(), r.MH(), mod);
    }
    void PressOn(const kit::IControl* c, const kit::IMouseMod& mod = Mouse()) {
        Press(c->GetTargetRECT().MW(), c->GetTargetRECT().MH(), mod);
    }
    void ReleaseOn(const kit::IControl* c, const kit::IMouseMod& mod = Mouse()) {
        Release(c->GetTargetRECT().MW(), c->GetTargetRECT().MH(), mod);
    }

    // One audio block, then the idle timer 20 ms later.
    void Block(int frames = 512) { host.ProcessBlock(frames); }
    void Tick() {
        host.ProcessBlock(512);
        host.Advance(0.02);
        host.Idle();
    }

    // One frame: the surface asks every control IsDirty and paints; the recorder's log holds this frame.
    void Frame() {
        ui->ClearRecords();
        ui->Frame();
    }
    // The texts drawn in the last frame, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& r : ui->GetRecords())
            if (r.op == "DrawText") out.push_back(r.text);
        return out;
    }
    const kit::IDrawRecord* FindText(const std::string& text) const {
        for (const auto& r : ui->GetRecords())
            if (r.op == "DrawText" && r.text == text) return &r;
        return nullptr;
    }
    bool Drew(const std::string& text) const { return FindText(text) != nullptr; }

    // Edits the host saw of one parameter, by kind.
    int Count(Edit::Kind kind, int param) const {
        int n = 0;
        for (const auto& e : host.Edits())
            if (e.kind == kind && e.paramIdx == param) ++n;
        return n;
    }
    // The perform values the host saw of one parameter, in order.
    std::vector<double> PerformsOf(int param) const {
        std::vector<double> out;
        for (const auto& [index, value] : Performs())
            if (index == param) out.push_back(value);
        return out;
    }
    // Records a loop of `bars` bars through the looper of the running plug-in: arms it, plays `press`,
    // lets eight blocks pass, plays `release` and closes the take. Returns with the looper playing.
    void RecordLoop(const std::function<void()>& press, const std::function<void()>& release, int bars = 1) {
        plug->SetLoopBars(bars);
        Tick();
        ASSERT_TRUE(plug->PressMomentary(kPerfLoopRec));
        Tick();
        Tick();
        ASSERT_EQ(plug->ReadSequenceView().looperState, LoopArmed);
        press();
        for (int i = 0; i < 8; ++i) Tick();
        release();
        Tick();
        ASSERT_TRUE(plug->PressMomentary(kPerfLoopRec));
        Block();
        ASSERT_EQ(plug->ReadSequenceView().looperState, LoopPlaying);
    }

    void Set(int param, double value) { plug->ApplyParamChanges(std::vector<ParamChange>{{param, value}}); }
};
