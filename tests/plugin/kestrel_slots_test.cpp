#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/plugin/kestrel_fixture.h"

namespace {

using Changes = std::vector<ParamChange>;

TEST_F(KestrelTest, RecallRestoresTheSnapshotSetAndKeepsTheRest) {
    plug->ApplyParamChanges(Changes{{kMix, 0.2}, {kSync, 1}, {kOut, -6}, {kInt1Free, 3.5}});
    plug->StoreToSlot(0);
    plug->ApplyParamChanges(Changes{{kMix, 0.9}, {kSync, 0}, {kOut, 2}, {kInt1Free, -12}, {kPerfX, 0.1}});
    host.ClearEdits();

    EXPECT_TRUE(plug->RecallFromSlot(0));
    EXPECT_EQ(Value(kMix), 0.2);
    EXPECT_EQ(Value(kInt1Free), 3.5);
    EXPECT_EQ(Value(kSync), 0);  // outside the snapshot: keeps its new value
    EXPECT_EQ(Value(kOut), 2);
    EXPECT_EQ(Value(kPerfX), 0.1);
    EXPECT_EQ(plug->CachedValue(kMix), 0.2);
    // Every parameter is sent to the host as an edit, without a gesture around them.
    const auto edits = host.Edits();
    EXPECT_EQ(edits.size(), static_cast<std::size_t>(kNumParams));
    for (const auto& e : edits) EXPECT_EQ(e.kind, kit::HeadlessHost::Edit::kPerform);
}

TEST_F(KestrelTest, SlotMatchWithinToleranceOverTheSnapshotSet) {
    EXPECT_FALSE(plug->SlotMatchesCurrent(0));  // empty
    plug->StoreToSlot(0);
    EXPECT_TRUE(plug->IsSlotFilled(0));
    EXPECT_FALSE(plug->IsSlotFilled(1));
    EXPECT_TRUE(plug->SlotMatchesCurrent(0));

    struct Case {
        const char* what;
        int index;
        double delta;
        bool matches;
    };
    const Case cases[] = {
        {"mix within 1e-6", kMix, 5e-7, true},
        {"mix beyond 1e-6", kMix, 2e-6, false},
        {"filter moved", kLpf, 10, false},
        {"direction of step 3 moved", kDirInt3, 1, false},
        {"output is outside the snapshot", kOut, 3, true},
        {"sync is outside the snapshot", kSync, -1, true},
        {"a trigger is outside the snapshot", kStoreB, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double before = Value(c.index);
        plug->ApplyParamChanges(Changes{{c.index, before + c.delta}});
        EXPECT_EQ(plug->SlotMatchesCurrent(0), c.matches);
        plug->ApplyParamChanges(Changes{{c.index, before}});
        EXPECT_TRUE(plug->SlotMatchesCurrent(0));
    }
    EXPECT_FALSE(plug->SlotMatchesCurrent(2));
    EXPECT_FALSE(plug->SlotMatchesCurrent(-1));
}

TEST_F(KestrelTest, EmptyOrInvalidSlotsChangeNothing) {
    EXPECT_FALSE(plug->RecallFromSlot(1));
    EXPECT_FALSE(plug->RecallFromSlot(2));
    EXPECT_FALSE(plug->RecallFromSlot(-1));
    plug->StoreToSlot(5);
    plug->StoreToSlot(-1);
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_FALSE(plug->IsSlotFilled(0));
    EXPECT_FALSE(plug->IsSlotFilled(1));
}

TEST_F(KestrelTest, HostTriggersStoreAndRecallOncePerRisingEdge) {
    plug->ApplyParamChanges(Changes{{kMix, 0.3}});
    host.Automate(kStoreA, 1);
    host.Idle();
    EXPECT_TRUE(plug->IsSlotFilled(0));

    plug->ApplyParamChanges(Changes{{kMix, 0.7}});
    host.Automate(kRecallA, 1);
    host.Idle();
    EXPECT_EQ(Value(kMix), 0.3);

    // Held at 1, recall A does not recall again.
    plug->ApplyParamChanges(Changes{{kMix, 0.6}});
    host.Automate(kRecallA, 1);
    host.Idle();
    EXPECT_EQ(Value(kMix), 0.6);
}

TEST_F(KestrelTest, RecallFiresNoTrigger) {
    // All five triggers sit at 1 with their latches set; a recall re-sends them at those values.
    plug->StoreToSlot(0);
    plug->StoreToSlot(1);
    host.SetNow(10.0);
    for (int t = kTap; t <= kStoreB; ++t) host.Automate(t, 1);
    host.Idle();  // runs the five pending actions once
    plug->ApplyParamChanges(Changes{{kMix, 0.1}});
    plug->StoreToSlot(1);  // B now holds mix 0.1; A still the defaults
    const double timeBefore = Value(kTimeMs);

    host.Advance(0.5);
    EXPECT_TRUE(plug->RecallFromSlot(0));
    host.Idle();
    // Had recall_b or store_a fired again, B would have been recalled (mix 0.1) or A overwritten;
    // had tap fired, Free Time would be the 0.5 s gap.
    EXPECT_EQ(Value(kMix), GetParamDef(kMix).defaultValue);
    EXPECT_EQ(Value(kTimeMs), timeBefore);
    plug->ApplyParamChanges(Changes{{kMix, 0.1}});
    EXPECT_TRUE(plug->SlotMatchesCurrent(1));
    EXPECT_FALSE(plug->SlotMatchesCurrent(0));
}

TEST_F(KestrelTest, StoreKeepsEveryParameterRecallOnlyTheSnapshot) {
    plug->ApplyParamChanges(Changes{{kMidiRoot, 72}, {kMix, 0.25}});
    plug->StoreToSlot(1);
    plug->ApplyParamChanges(Changes{{kMidiRoot, 40}, {kMix, 0.5}});
    EXPECT_TRUE(plug->RecallFromSlot(1));
    EXPECT_EQ(Value(kMidiRoot), 40);
    EXPECT_EQ(Value(kMix), 0.25);
    // Recalling does not empty the slot.
    EXPECT_TRUE(plug->RecallFromSlot(1));
}

TEST_F(KestrelTest, SetAllParamsClampsAndRefusesNonFiniteValues) {
    double values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) values[i] = GetParamDef(i).maxValue + 100;
    values[kMix] = std::numeric_limits<double>::quiet_NaN();
    plug->SetAllParams(values);
    EXPECT_EQ(Value(kMix), GetParamDef(kMix).defaultValue);
    EXPECT_EQ(Value(kLpf), 12000);
    EXPECT_EQ(plug->CachedValue(kLpf), 12000);
}

}  // namespace
