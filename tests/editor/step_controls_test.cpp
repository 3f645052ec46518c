/*
 * Tests the perform page's step LEDs and step switches through PerformTest. A click on the editor
 * only requests a change, and the engine takes it on the next Block. That Block publishes
 * stepIndex and the step flags, which the LEDs and switches then draw. The tests check that steps
 * can be selected only in step mode and only when switched on, and that the hover ring follows the
 * kit's mouse-over state. They also check that switching a step on or off sends only the expected
 * host edits.
 */
#include <gtest/gtest.h>

#include "tests/editor/perform_fixture.h"

namespace {

class StepControlsTest : public PerformTest {
protected:
    // The hover ring is the only circle stroked in cream at alpha 153.
    bool RingDrawn() const {
        for (const auto& r : ui->GetRecords())
            if (r.op == "DrawCircle" && r.color.A == 153 && r.color.R == 242) return true;
        return false;
    }
};

TEST_F(StepControlsTest, OnlyStepsThatPlayAreSelectableAndOnlyInStepMode) {
    struct Case {
        const char* what;
        int sequenceMode, midiMode;
        const char* led;
        bool step2On;
        int expectedStep;  // stepIndex after the click and a block
    } cases[] = {
        {"auto, MIDI off: nothing", 0, 0, "step 1 led", false, 0},
        {"sequence step mode", 1, 0, "step 1 led", false, 1},
        {"MIDI step with sequence auto", 0, 2, "step 1 led", false, 1},
        {"MIDI play is not step mode", 0, 1, "step 1 led", false, 0},
        {"a step that is off", 1, 0, "step 2 led", false, 0},
        {"a step switched on", 1, 0, "step 2 led", true, 2},
    };
    // Only sequence mode 1 or MIDI mode 2 counts as step mode, and then only the base LED or a
    // switched-on step can be selected. The expected index stays 0 when the click must do nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the fixture so its switches start from defaults, and the TearDown at
        // the end pairs with it.
        SetUp();
        Set(kStep2On, c.step2On ? 1 : 0);
        Set(kMode, c.sequenceMode);
        Set(kMidiMode, c.midiMode);
        Block();  // the published step flags follow the switches
        kit::IControl* led = Attach(c.led);
        // Hovering the LED's centre shows the ring only when that LED can be selected.
        ui->OnMouseOver(led->GetTargetRECT().MW(), led->GetTargetRECT().MH(), {});
        Frame();
        EXPECT_EQ(RingDrawn(), c.expectedStep != 0);
        Click(led);
        EXPECT_EQ(plug->Status().stepIndex.load(), 0) << "the jump waits for the next block";
        Block();
        EXPECT_EQ(plug->Status().stepIndex.load(), c.expectedStep);
        TearDown();
    }
}

TEST_F(StepControlsTest, BaseLedIsAlwaysSelectableInStepMode) {
    Set(kMode, 1);
    kit::IControl* step1 = Attach("step 1 led");
    kit::IControl* base = Attach("base led");
    Block();
    // Moves to step 1 first, so that returning to 0 proves the base LED was selected.
    Click(step1);
    Block();
    ASSERT_EQ(plug->Status().stepIndex.load(), 1);
    Frame();
    Click(base);
    Block();
    EXPECT_EQ(plug->Status().stepIndex.load(), 0);
}

TEST_F(StepControlsTest, LedLightsForThePlayingStep) {
    Set(kMode, 1);
    Attach("base led");
    kit::IControl* step1 = Attach("step 1 led");
    Block();
    auto litLeds = [&] {
        int n = 0;  // a lit LED has a halo: a radial fill twice its radius
        for (const auto& r : ui->GetRecords())
            if (r.op == "PathFill" && r.pattern.mType == kit::EPatternType::Radial && r.pattern.r == 22) ++n;
        return n;
    };
    Frame();
    // Only the base LED is lit before any selection, and after stepping to 1 exactly one LED is
    // still lit.
    EXPECT_EQ(litLeds(), 1);
    Click(step1);
    Block();
    Frame();
    EXPECT_EQ(litLeds(), 1);
    EXPECT_TRUE(Drew("BASE"));
    EXPECT_TRUE(Drew("1"));
}

TEST_F(StepControlsTest, HoverRingClearsWhenTheKitClearsMouseOver) {
    Set(kMode, 1);
    Block();
    kit::IControl* led = Attach("base led");
    const kit::IRECT hit = led->GetTargetRECT();
    ui->OnMouseOver(hit.MW(), hit.MH(), {});
    Frame();
    ASSERT_TRUE(RingDrawn());
    // The kit may drop a control's mouse-over state without an OnMouseOut: here, hiding a control whose
    // hover came straight to it rather than through the surface's tracking.
    ui->OnMouseOut();
    led->OnMouseOver(hit.MW(), hit.MH(), {});
    Frame();
    ASSERT_TRUE(RingDrawn());
    // Hiding and showing the control drops its mouse-over state in the kit, and the ring must go
    // with it.
    led->Hide(true);
    led->Hide(false);
    Frame();
    EXPECT_FALSE(RingDrawn());
    // Leaving the surface clears it as well.
    ui->OnMouseOver(hit.MW(), hit.MH(), {});
    Frame();
    ASSERT_TRUE(RingDrawn());
    ui->OnMouseOut();
    Frame();
    EXPECT_FALSE(RingDrawn());
}

TEST_F(StepControlsTest, SwitchingOnAHeldStepAlsoGivesItAFourth) {
    struct Case {
        const char* what;
        bool continuous;
        int interval;  // Interval 2's list entry
        std::vector<std::pair<int, double>> performs;
    } cases[] = {
        {"musical hold", false, 5, {{kStep2On, 1}, {kInt2, 7}}},
        {"continuous intervals", true, 5, {{kStep2On, 1}}},
        {"musical, not hold", false, 8, {{kStep2On, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // In the musical case with entry 5, switching step 2 on also performs kInt2 = 7. With
        // continuous intervals or entry 8, only the switch changes.
        Set(kIntFree, c.continuous ? 1 : 0);
        Set(kInt2, c.interval);
        kit::IControl* toggle = Attach("step 2 on");
        host.ClearEdits();
        Click(toggle);
        EXPECT_EQ(Performs(), c.performs);
        // One click, one host edit per parameter it changes.
        for (const auto& [index, value] : c.performs) {
            EXPECT_EQ(Count(Edit::kBegin, index), 1);
            EXPECT_EQ(Count(Edit::kEnd, index), 1);
        }
        TearDown();
    }
}

TEST_F(StepControlsTest, SwitchingOffNeverTouchesTheInterval) {
    Set(kStep1On, 1);
    Set(kInt1, 5);
    kit::IControl* toggle = Attach("step 1 on");
    host.ClearEdits();
    Click(toggle);
    // Step 1 was on with entry 5, yet switching it off performs only kStep1On.
    EXPECT_EQ(Performs(), (std::vector<std::pair<int, double>>{{kStep1On, 0}}));
}

TEST_F(StepControlsTest, SwitchShowsThePublishedStateAfterTheNextBlock) {
    kit::IControl* toggle = Attach("step 2 on");
    Block();
    Frame();
    EXPECT_TRUE(Drew("Off"));
    // The click performs the parameter, but the switch draws the state the engine published, which
    // changes only on the next Block.
    Click(toggle);
    Frame();
    EXPECT_TRUE(Drew("Off")) << "the engine has not taken the switch yet";
    Block();
    Frame();
    EXPECT_TRUE(Drew("On"));
}

}  // namespace
