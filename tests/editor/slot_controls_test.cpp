/*
 * Tests the perform page's slot buttons, store buttons and recall pads through the PerformTest
 * fixture, each attached by its layout name. Storing copies the current sound into a slot, and
 * pressing the slot or its recall pad brings that sound back. The drawn texts report whether a
 * slot is empty, playing, recallable or just stored. Time moves with host.Advance, and texts are
 * checked through Drew, FindText and Texts after each Frame.
 */
#include <gtest/gtest.h>

#include "tests/editor/perform_fixture.h"

namespace {

class SlotControlsTest : public PerformTest {};

TEST_F(SlotControlsTest, EmptySlotSendsNothing) {
    kit::IControl* a = Attach("A");
    kit::IControl* recall = Attach("recall B");
    Frame();
    EXPECT_TRUE(Drew("Empty: store a sound first"));
    EXPECT_TRUE(Drew("Empty: store on Main"));
    // Clears the edits made during setup, so the two clicks are the only possible source of edits.
    host.ClearEdits();
    Click(a);
    Click(recall);
    EXPECT_TRUE(host.Edits().empty());
}

TEST_F(SlotControlsTest, RecallShowsPlayingUntilACoveredParameterMoves) {
    kit::IControl* store = Attach("store A");
    kit::IControl* a = Attach("A");
    kit::IControl* recallA = Attach("recall A");
    Set(kMix, 0.8);
    // Storing at kMix 0.8 makes the stored sound equal to the current one.
    Click(store);
    Frame();
    EXPECT_TRUE(Drew("Playing")) << "the stored sound is the current one";
    Set(kMix, 0.2);
    Frame();
    EXPECT_TRUE(Drew("Recall"));
    EXPECT_TRUE(Drew("Tap to recall"));
    EXPECT_FALSE(Drew("Playing"));
    Click(a);
    // Pressing the slot button itself recalls the stored kMix, just as the recall pad does.
    EXPECT_DOUBLE_EQ(Value(kMix), 0.8);
    Frame();
    const kit::IDrawRecord* playing = FindText("Playing");
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->textStyle.mFGColor.R, 252) << "white on the coral card";
    // Parameters the slots leave alone keep the match.
    Set(kSync, 0);
    Frame();
    EXPECT_TRUE(Drew("Playing"));
    // Moves kMix away again, so the recall pad press can be seen to restore it.
    Set(kMix, 0.1);
    Click(recallA);
    EXPECT_DOUBLE_EQ(Value(kMix), 0.8);
}

TEST_F(SlotControlsTest, StoreConfirmsForOnePointTwoSecondsRestartedByASecondPress) {
    kit::IControl* store = Attach("store B");
    Frame();
    EXPECT_TRUE(Drew("Store B"));
    Click(store);
    EXPECT_TRUE(plug->IsSlotFilled(1));
    Frame();
    EXPECT_TRUE(Drew("Stored in B"));
    // The second press at 1.0 s restarts the 1.2 s window, so the confirmation must last until 2.2
    // s: it is shown at 2.0 and 2.19 s and gone at 2.21 s.
    host.Advance(1.0);
    Click(store);  // the same sound again: still confirmed, and for 1.2 s from now
    host.Advance(1.0);
    Frame();
    EXPECT_TRUE(Drew("Stored in B"));
    host.Advance(0.19);
    Frame();
    EXPECT_TRUE(Drew("Stored in B"));
    host.Advance(0.02);
    Frame();
    EXPECT_TRUE(Drew("Store B"));
}

TEST_F(SlotControlsTest, NarrowButtonsShowLessText) {
    struct Case {
        float w;
        std::vector<std::string> texts;
    } cases[] = {{100, {"A"}}, {200, {"A", "Empty"}}, {300, {"A", "Empty: store a sound first"}}};
    // Each width gets a fresh recorder surface, so texts from the previous case do not count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        MakeSurface(Backend::kRecorder);
        LayoutRecord a = DefaultRecord("A");
        a.w = c.w;
        Attach(a);
        Frame();
        EXPECT_EQ(Texts(), c.texts);
    }
}

TEST_F(SlotControlsTest, RecallPadLayoutsByShape) {
    // Slot A holds a sound that kMix 0.1 no longer matches, so every pad shape shows its recall
    // status.
    plug->StoreToSlot(0);
    Set(kMix, 0.1);
    struct Case {
        float w, h;
        const char* status;
        kit::EAlign statusAlign;
    } cases[] = {
        {400, 170, "Tap to recall", kit::EAlign::Near},  // stacked, status at the bottom left
        {190, 100, "Recall", kit::EAlign::Far},          // small and wide
        {600, 120, "Tap to recall", kit::EAlign::Far},   // a wide row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        MakeSurface(Backend::kRecorder);
        LayoutRecord pad = DefaultRecord("recall A");
        pad.w = c.w;
        pad.h = c.h;
        Attach(pad);
        Frame();
        const kit::IDrawRecord* status = FindText(c.status);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->textStyle.mAlign, c.statusAlign);
    }
}

}  // namespace
