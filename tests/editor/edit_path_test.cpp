#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/editor/perform_fixture.h"
#include "tests/plugin/edit_counters.h"

namespace {

// The perform fixture's plug-in, counting what reaches it and what the open editor is sent.
class EditPathTest : public PerformTest {
protected:
    void SetUp() override {
        PerformTest::SetUp();
        ui.reset();
        auto counted = std::make_unique<CountingKestrel>(host.Info());
        counting = counted.get();
        plug = std::move(counted);
        host.Attach(plug.get());
        Reset();
        MakeSurface(Backend::kRecorder);
        plug->AttachEditorView(&editor);
    }
    void TearDown() override {
        plug->AttachEditorView(nullptr);
        PerformTest::TearDown();
    }

    CountingKestrel* counting = nullptr;
    SentValues editor;
};

// One drag step of a control, a kit knob or a pad of the editor's own, reaches the plug-in once per
// parameter it moves, and the open editor is sent those values and no others (the knob's none: the
// surface reads every control's value each frame).
TEST_F(EditPathTest, OneDragStepIsTakenOnceAndSendsOnlyWhatItMoved) {
    const struct {
        const char* control;
        std::vector<int> taken, sent;
    } cases[] = {{"Cutoff", {kLpf}, {}}, {"dub pad", {kPerfX, kPerfY}, {kPerfX, kPerfY}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        TearDown();
        SetUp();
        const kit::IRECT r = Attach(c.control)->GetTargetRECT();
        Press(r.MW(), r.MH());
        for (int step = 1; step <= 3; ++step) {
            SCOPED_TRACE(step);
            counting->ClearTaken();
            editor.sent.clear();
            ui->OnMouseDrag(r.MW() + 6.0f * step, r.MH() - 6.0f * step, 6.0f, -6.0f, Mouse());
            EXPECT_EQ(counting->Taken(), c.taken);
            std::vector<int> sent = editor.sent;
            std::sort(sent.begin(), sent.end());
            EXPECT_EQ(sent, c.sent);
        }
        Release(r.MW(), r.MH());
    }
}

}  // namespace
