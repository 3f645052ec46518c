// The perform surfaces driven against a stand-in for the plug-in, straight through their input handlers:
// no plug-in object, no drawing surface. What a host records of a press is checked on the model's log.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "editor/controls/perform_controls.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/icontrol.h"
#include "tests/editor/fake_editor_model.h"

namespace {

using Call = FakeEditorModel::Call;

// A host's view of the calls: every perform of a parameter lies inside a begin and end of it, an edit
// with its own gesture never lands inside an edit held open for the same parameter (the host would see
// a begin inside a begin), and every begin is ended.
::testing::AssertionResult HostSeesWholeEdits(const std::vector<Call>& calls) {
    std::map<int, bool> open;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        bool& o = open[c.param];
        switch (c.kind) {
            case Call::kBegin:
                if (o) return ::testing::AssertionFailure() << "begin inside an edit of " << c.param << " at " << i;
                o = true;
                break;
            case Call::kEnd:
                if (!o) return ::testing::AssertionFailure() << "end without a begin of " << c.param << " at " << i;
                o = false;
                break;
            case Call::kPerform:
                if (!o) return ::testing::AssertionFailure() << "perform of " << c.param << " outside an edit at " << i;
                break;
            case Call::kEditWithGesture:
                if (o) return ::testing::AssertionFailure() << "own edit of held " << c.param << " at " << i;
                break;
        }
    }
    for (auto [p, o] : open)
        if (o) return ::testing::AssertionFailure() << "edit of " << p << " left open";
    return ::testing::AssertionSuccess();
}

LayoutRecord SurfaceRecord() {
    LayoutRecord r;
    r.x = 100;
    r.y = 100;
    r.w = 400;
    r.h = 300;
    return r;
}

// One way a touch of a perform surface can go, from the press to its end.
using Play = std::function<void(std::unique_ptr<kit::IControl>& surface)>;

const kit::IMouseMod kMouse(true), kShift(true, false, true);

struct TouchCase {
    const char* name;
    Play play;
    double onAfter;  // the surface's on parameter after the touch ended
};

const TouchCase kTouches[] = {
    {"press, drags and release",
     [](auto& s) {
         s->OnMouseDown(200, 200, kMouse);
         for (int i = 1; i <= 3; ++i) s->OnMouseDrag(200 + 40.f * i, 200, 40, 0, kMouse);
         s->OnMouseUp(320, 200, kMouse);
     },
     0},
    {"shift press latches: the surface keeps sounding",
     [](auto& s) {
         s->OnMouseDown(200, 200, kShift);
         s->OnMouseDrag(260, 220, 60, 20, kShift);
         s->OnMouseUp(260, 220, kShift);
     },
     1},
    {"a second press whose release never came",
     [](auto& s) {
         s->OnMouseDown(200, 200, kMouse);
         s->OnMouseDown(300, 250, kMouse);
         s->OnMouseDrag(310, 250, 10, 0, kMouse);
         s->OnMouseUp(310, 250, kMouse);
     },
     0},
    {"cancelled touch",
     [](auto& s) {
         s->OnMouseDown(200, 200, kMouse);
         s->OnMouseDrag(220, 200, 20, 0, kMouse);
         s->OnTouchCancelled(220, 200, kMouse);
     },
     0},
    {"the surface removed while touched",
     [](auto& s) {
         s->OnMouseDown(200, 200, kMouse);
         s.reset();
     },
     0},
    {"a release and a cancel after it",
     [](auto& s) {
         s->OnMouseDown(200, 200, kMouse);
         s->OnMouseUp(200, 200, kMouse);
         s->OnTouchCancelled(200, 200, kMouse);
     },
     0},
};

TEST(PerformSurfaceEdits, DubPadHoldsOneEditPerTouchAndSwitchesOffInsideIt) {
    for (const TouchCase& c : kTouches) {
        for (bool catchArmed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (catchArmed ? ", catch armed" : ""));
            FakeEditorModel model;
            model.values[kPerfCatchArm] = catchArmed ? 1 : 0;
            std::unique_ptr<kit::IControl> pad = MakeXYPad(SurfaceRecord(), &model);
            c.play(pad);
            EXPECT_TRUE(HostSeesWholeEdits(model.calls));
            EXPECT_EQ(model.values[kPerfXyOn], c.onAfter);
            // An armed catch is thrown for the touch only, as an edit of its own.
            EXPECT_EQ(model.values[kPerfCatch], 0);
            EXPECT_EQ(model.flags.xyHeld.load(), 0);
            EXPECT_EQ(model.flags.xyCatch.load(), 0);
            EXPECT_EQ(model.flags.xyLatched.load(), c.onAfter);
        }
    }
}

TEST(PerformSurfaceEdits, RibbonHoldsOneEditPerTouchAndSwitchesOffInsideIt) {
    for (const TouchCase& c : kTouches) {
        SCOPED_TRACE(c.name);
        FakeEditorModel model;
        std::unique_ptr<kit::IControl> ribbon = MakeRibbon(SurfaceRecord(), &model);
        c.play(ribbon);
        EXPECT_TRUE(HostSeesWholeEdits(model.calls));
        EXPECT_EQ(model.values[kPerfBendOn], c.onAfter);
        EXPECT_EQ(model.flags.bendHeld.load(), 0);
        EXPECT_EQ(model.flags.bendLatched.load(), c.onAfter);
    }
}

}  // namespace
