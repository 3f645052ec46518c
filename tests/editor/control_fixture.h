#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/control_makers.h"
#include "editor/controls/foundation.h"
#include "editor/layout_data/layout_record.h"
#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "plugin/kestrel.h"
#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

// A real Kestrel behind the head-less host, with its preset folder in a temporary XDG folder, and a
// drawing surface of the editor's size on which a test places controls made through the editor's
// registry and drives them with synthetic events. Declaration order matters: the surface (and with it
// every control) goes before the plug-in, the plug-in before its folder.
class ControlTest : public ::testing::Test {
protected:
    using Edit = kit::HeadlessHost::Edit;

    heron::test::TempFolder tmp;
    heron::test::ScopedEnv dataHome{heron::platform::kUserDataVariable, tmp.Path().string()};
    kit::HeadlessHost host;
    std::unique_ptr<Kestrel> plug;
    std::unique_ptr<kit::IGraphics> ui;

    void SetUp() override { MakePlug(kit::kHostUnknown); }

    // A fresh plug-in (kit::kHostStandalone for the standalone program) and surface.
    void MakePlug(int hostCode, kit::IGraphics::EBackend backend = kit::IGraphics::EBackend::kRecorder) {
        ui.reset();
        plug = std::make_unique<Kestrel>(host.Info(hostCode));
        host.Attach(plug.get());
        ui = std::make_unique<kit::IGraphics>(*plug, kCanvasWidth, kCanvasHeight, 60, 1.f, backend);
        ui->LoadFont("Jost-700", "Jost-Bold.ttf");
        ui->LoadFont("Jost-600", "Jost-SemiBold.ttf");
        ui->LoadFont("Jost-500", "Jost-Medium.ttf");
        ui->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
        ui->EnableMouseOver(true);
    }

    // Makes the record's control through the registry, attaches it and hands it its record, as the
    // editor build and its first layout pass do.
    kit::IControl* Place(const LayoutRecord& record) {
        const ControlMaker maker = FindControlMaker(record.kind);
        EXPECT_NE(maker, nullptr) << "kind " << record.kind;
        if (!maker) return nullptr;
        kit::IControl* control = ui->AttachControl(maker(record, plug.get()));
        if (auto* laid = dynamic_cast<Laid*>(control)) laid->ApplyLayout(record);
        if (const ControlMaker overlay = FindOverlayMaker(record.kind)) {
            kit::IControl* over = ui->AttachControl(overlay(record, plug.get()));
            if (auto* laid = dynamic_cast<Laid*>(over)) laid->ApplyLayout(record);
        }
        ui->Frame();
        return control;
    }

    static LayoutRecord Record(std::string name, int kind, int page, LayoutRect rect, int param = -1, int style = 0,
                               float size = 16) {
        std::vector<LayoutRecord> list;
        return AddRecord(list, std::move(name), kind, page, rect, param, style, size);
    }

    void Click(float x, float y, const kit::IMouseMod& mod = kit::IMouseMod(true)) {
        ui->OnMouseDown(x, y, mod);
        ui->OnMouseUp(x, y, mod);
    }
    void Drag(float x, float y, float dy, const kit::IMouseMod& mod = kit::IMouseMod(true)) {
        ui->OnMouseDown(x, y, mod);
        ui->OnMouseDrag(x, y + dy, 0, dy, mod);
        ui->OnMouseUp(x, y + dy, mod);
    }
    // The popup menu's item i chosen with the mouse.
    void ChooseMenuItem(int i) {
        ASSERT_TRUE(ui->IsPopupMenuOpen());
        const kit::IRECT item = ui->GetPopupMenuItemBounds(i);
        ASSERT_FALSE(item.Empty()) << "menu item " << i << " is not shown";
        Click(item.MW(), item.MH());
    }
    void DismissMenu() {
        ASSERT_TRUE(ui->IsPopupMenuOpen());
        ui->OnKeyDown(kit::EVirtualKey::Escape);
    }
    void Type(const std::string& text) {
        ASSERT_TRUE(ui->IsTextEntryOpen());
        ui->OnTextInput(text.c_str());
        ui->OnKeyDown(kit::EVirtualKey::Return);
    }

    // A value set from outside the editor, as host automation does: the host's edit log does not see it.
    void Set(int index, double value) {
        plug->GetParam(index)->Set(value);
        plug->OnParamChange(index, kit::kHost, -1);
        if (ui) ui->Frame();  // the controls take parameter values at the start of a frame
    }
    double Value(int index) const { return plug->GetParam(index)->Value(); }

    // Publishes the parameters' values for the editor as the idle task does while no audio runs: the
    // first tick only notes that no block ran since the last one.
    void Publish() {
        host.Idle();
        host.Idle();
        ui->Frame();
    }

    // Host edits in the plug-in's own unit: begin and end carry no value.
    struct Seen {
        Edit::Kind kind;
        int param;
        double value;
    };
    std::vector<Seen> Edits() const {
        std::vector<Seen> out;
        for (const Edit& e : host.Edits()) {
            const double v = e.kind == Edit::kPerform ? plug->GetParam(e.paramIdx)->FromNormalized(e.normalized) : 0;
            out.push_back({e.kind, e.paramIdx, v});
        }
        return out;
    }

    // Every perform inside a begin and end of its parameter, and every begin ended once.
    static ::testing::AssertionResult Balanced(const std::vector<Seen>& edits) {
        std::map<int, int> open;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            const Seen& e = edits[i];
            if (e.kind == Edit::kBegin) {
                if (open[e.param]++ > 0)
                    return ::testing::AssertionFailure() << "second begin of " << e.param << " at " << i;
            } else if (e.kind == Edit::kEnd) {
                if (open[e.param]-- != 1)
                    return ::testing::AssertionFailure() << "end without begin of " << e.param << " at " << i;
            } else if (open[e.param] != 1) {
                return ::testing::AssertionFailure() << "perform of " << e.param << " outside an edit at " << i;
            }
        }
        for (const auto& [param, count] : open)
            if (count != 0) return ::testing::AssertionFailure() << "edit of " << param << " left open";
        return ::testing::AssertionSuccess();
    }

    int Count(Edit::Kind kind, int param) const {
        int n = 0;
        for (const Seen& e : Edits()) n += e.kind == kind && e.param == param;
        return n;
    }

    // The recorded calls of one frame, drawn now.
    std::vector<kit::IDrawRecord> DrawFrame() {
        ui->ClearRecords();
        if (!ui->Frame()) ui->Paint();
        return ui->GetRecords();
    }
    // The items of an open popup menu drawn with a tick (the kit strokes the tick just before the text).
    static std::vector<std::string> TickedItems(const std::vector<kit::IDrawRecord>& records) {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < records.size(); ++i)
            if (records[i].op == "DrawText" && records[i - 1].op == "PathStroke") out.push_back(records[i].text);
        return out;
    }
    static std::vector<std::string> Texts(const std::vector<kit::IDrawRecord>& records) {
        std::vector<std::string> out;
        for (const auto& r : records)
            if (r.op == "DrawText") out.push_back(r.text);
        return out;
    }
};
