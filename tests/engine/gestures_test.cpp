// Wobble, movement lanes, chip age, gestures and the derived values they feed.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "engine/delay_engine.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/engine_setup.h"

namespace {

using heron::test::MakeEngine;

void Silence(DelayEngine& e, int frames) {
    std::vector<float> out(static_cast<std::size_t>(std::max(frames, 1)));
    e.Process(nullptr, nullptr, out.data(), nullptr, frames);
}

// Wobble offsets (octaves) of n successive samples.
std::vector<double> WobbleTrace(DelayEngine& e, int n) {
    std::vector<double> trace;
    for (int i = 0; i < n; ++i) {
        Silence(e, 1);
        trace.push_back(e.ModulationPart().Wobble().offset);
    }
    return trace;
}

TEST(Wobble, DepthZeroGivesNoOffsetWhateverTheShape) {
    for (int shape = 0; shape < 6; ++shape) {
        for (int motion = 0; motion < 3; ++motion) {
            SCOPED_TRACE(shape * 10 + motion);
            auto e = MakeEngine();
            e->SetParam(kModDepth, 0);
            e->SetParam(kModShape, shape);
            e->SetParam(kModRand, motion);
            e->SetParam(kModSpeed, 12);
            for (double v : WobbleTrace(*e, 6000)) ASSERT_EQ(v, 0.0);
        }
    }
}

TEST(Wobble, SquareAtFullDepthSwingsOneSemitone) {
    auto e = MakeEngine();
    e->SetParam(kModDepth, 1);
    e->SetParam(kModShape, 2);
    e->SetParam(kModSpeed, 12);  // 4000 samples a cycle
    const auto trace = WobbleTrace(*e, 8000);
    // Sample i sits at phase (i + 1) / 4000 (give or take the rounding of the summed phase).
    for (int i : {0, 1000, 1990, 4100, 5990}) EXPECT_EQ(trace[static_cast<std::size_t>(i)], 1.0 / 12) << i;
    for (int i : {2010, 3000, 3990, 6100, 7990}) EXPECT_EQ(trace[static_cast<std::size_t>(i)], -1.0 / 12) << i;
}

TEST(Wobble, SampleAndHoldChangesOnlyWhenThePhaseWraps) {
    auto e = MakeEngine();
    e->SetParam(kModDepth, 1);
    e->SetParam(kModShape, 3);
    e->SetParam(kModSpeed, 12);
    const auto trace = WobbleTrace(*e, 12000);
    EXPECT_NE(trace[0], 0.0);  // drawn at the first sample
    int changes = 0;
    for (std::size_t i = 1; i < trace.size(); ++i) {
        if (trace[i] != trace[i - 1]) {
            ++changes;
            const std::size_t offBy = (i + 1) % 4000;
            EXPECT_TRUE(offBy <= 1 || offBy == 3999) << i;
        }
        EXPECT_LE(std::fabs(trace[i]), 1.0 / 12);
    }
    EXPECT_EQ(changes, 2);
}

TEST(Wobble, MotionRoughensOnlyTheSecondHalf) {
    struct Case {
        int motion;
        std::size_t segments;  // random segments in the second half of one cycle
    };
    for (const Case c : {Case{1, 12}, Case{2, 3}}) {
        SCOPED_TRACE(c.motion);
        auto e = MakeEngine();
        auto plain = MakeEngine();
        for (DelayEngine* x : {e.get(), plain.get()}) {
            x->SetParam(kModDepth, 1);
            x->SetParam(kModShape, 2);   // square: -1 all through the second half
            x->SetParam(kModSpeed, 12);  // 4000 samples a cycle
        }
        e->SetParam(kModRand, c.motion);
        std::set<int> segments;
        std::set<double> values;
        for (int i = 0; i < 4000; ++i) {
            Silence(*e, 1);
            Silence(*plain, 1);
            if (i < 1990) {
                ASSERT_EQ(e->ModulationPart().Wobble().offset, plain->ModulationPart().Wobble().offset) << i;
                ASSERT_EQ(e->ModulationPart().Wobble().motionSegment, -1);
            } else if (i >= 2010 && i < 3990) {
                segments.insert(e->ModulationPart().Wobble().motionSegment);
                values.insert(e->ModulationPart().Wobble().offset);
                // Twitchy jitters -1 by up to 0.35; abrupt replaces it with the random value.
                const double lowest = -1.0 / 12, highest = c.motion == 1 ? (-1 + 0.35) / 12 : 1.0 / 12;
                ASSERT_GE(e->ModulationPart().Wobble().offset, lowest - 1e-15);
                ASSERT_LE(e->ModulationPart().Wobble().offset, highest + 1e-15);
            }
        }
        EXPECT_EQ(segments.size(), c.segments);
        EXPECT_GT(values.size(), 1u);
    }
}

TEST(Movement, LaneOnCutoffPushesTowardTheEnds) {
    struct Case {
        const char* name;
        double depth1;
        int target2;
        double depth2;
        double firstHalf, secondHalf;  // effective Filter, Hz
    };
    const double mid = std::sqrt(300.0 * 12000.0);
    const Case cases[] = {
        {"depth 1 reaches the maximum", 1, 0, 0, 4500, 12000},
        {"depth -1 reaches the minimum", -1, 0, 0, 4500, 300},
        // Lane 2 starts from lane 1's 12000 Hz: half way down on a log scale is the geometric mean.
        {"lane 2 acts on lane 1's result", 1, 2, -0.5, 4500, mid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = MakeEngine();
        e->SetParam(kBn1Target, 2);
        e->SetParam(kBn1Depth, c.depth1);
        e->SetParam(kBn1Shape, 2);
        e->SetParam(kBn1Rate, 1);  // 48000 samples a cycle
        e->SetParam(kBn2Target, c.target2);
        e->SetParam(kBn2Depth, c.depth2);
        e->SetParam(kBn2Shape, 2);
        e->SetParam(kBn2Rate, 1);
        Silence(*e, 12000);
        EXPECT_NEAR(e->Effective(kLpf), c.firstHalf, 1e-6);
        EXPECT_EQ(e->params[kLpf], 4500);  // the raw value stays
        Silence(*e, 24000);
        EXPECT_NEAR(e->Effective(kLpf), c.secondHalf, 1e-6);
    }
}

TEST(Movement, IntervalTargetsStayWholeEntriesOrUseContinuousValues) {
    for (int continuous = 0; continuous < 2; ++continuous) {
        SCOPED_TRACE(continuous);
        auto e = MakeEngine();
        e->SetParam(kIntFree, continuous);
        e->SetParam(kBn1Target, 5);  // interval 1
        e->SetParam(kBn1Depth, 0.37);
        e->SetParam(kBn1Shape, 1);
        e->SetParam(kBn1Rate, 3);
        std::set<double> seen;
        for (int block = 0; block < 300; ++block) {
            Silence(*e, 64);
            seen.insert(e->Effective(continuous ? kInt1Free : kInt1));
            if (!continuous) {
                EXPECT_EQ(e->Effective(kInt1), std::round(e->Effective(kInt1)));
            }
        }
        EXPECT_GT(seen.size(), 2u);
        // The other form of the interval is not moved.
        EXPECT_EQ(e->Effective(continuous ? kInt1 : kInt1Free), e->params[continuous ? kInt1 : kInt1Free]);
    }
}

// The sequencer keeps its step intervals between samples; a lane moving an interval must still reach the
// pitch on the very sample it moves it.
TEST(Movement, AMovedIntervalSetsTheStepPitchOfTheSameSample) {
    for (int continuous = 0; continuous < 2; ++continuous) {
        SCOPED_TRACE(continuous);
        auto e = MakeEngine();
        e->SetParam(kIntFree, continuous);
        e->SetParam(kStep1On, 1);
        e->SetParam(kBn1Target, 5);  // interval 1
        e->SetParam(kBn1Depth, 0.9);
        e->SetParam(kBn1Shape, 1);
        e->SetParam(kBn1Rate, 5);
        heron::test::EnterStep(*e, 1);
        std::set<double> seen;
        for (int block = 0; block < 200; ++block) {
            Silence(*e, 60 + block % 7);  // block ends fall on varied samples
            ASSERT_EQ(e->CurrentStep(), 1);
            ASSERT_EQ(e->SequencerPart().PitchOffset(), -e->StepIntervalSum(1) / 12) << "block " << block;  // no glide
            seen.insert(e->SequencerPart().PitchOffset());
        }
        EXPECT_GT(seen.size(), 2u);
    }
}

TEST(ChipAge, DropoutsAboveNinetyPercentHaveTheirRateLengthAndDepth) {
    // One minute of chip age at full amount, straight through the generator (fixed seed).
    Modulation m;
    m.Reset(48000);
    const ChipAgeState& c = m.ChipAge();
    int dropouts = 0;
    int shortest = 1 << 30, longest = 0;
    double lowestGain = 1, widestWander = 0;
    for (int i = 0; i < 60 * 48000; ++i) {
        const int before = c.dropoutLeft;
        m.AdvanceChipAge(1.0);
        if (before == 0 && c.dropoutLeft > 0) {
            ++dropouts;
            const int length = c.dropoutLeft + 1;  // this sample already counted
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
        }
        lowestGain = std::min(lowestGain, c.dropoutGain);
        widestWander = std::max(widestWander, std::fabs(c.wander));
    }
    EXPECT_NEAR(c.depth, 1.0, 1e-12);  // (1 - 0.9) / 0.1 rounds just below 1
    EXPECT_GE(dropouts, 60);           // 1.5 a second on average: 90 expected
    EXPECT_LE(dropouts, 120);
    EXPECT_GE(shortest, 1200);  // 25 ms
    EXPECT_LE(longest, 4320);   // 90 ms
    EXPECT_LT(longest - shortest, 4320 - 1200);
    EXPECT_GT(longest - shortest, 2000);
    EXPECT_GE(lowestGain, 0.15 - 1e-9);  // each dropout lowers the line to 15 %
    EXPECT_LT(lowestGain, 0.151);
    EXPECT_LE(widestWander, 0.02);
    EXPECT_GT(widestWander, 0.01);
}

TEST(ChipAge, HalfDepthDropsToFiftySevenPercent) {
    Modulation m;
    m.Reset(48000);
    double lowest = 1;
    for (int i = 0; i < 20 * 48000; ++i) {
        m.AdvanceChipAge(0.95);
        lowest = std::min(lowest, m.ChipAge().dropoutGain);
    }
    EXPECT_NEAR(m.ChipAge().depth, 0.5, 1e-12);
    EXPECT_GE(lowest, 1 - 0.85 * 0.5 - 1e-9);
    EXPECT_LT(lowest, 1 - 0.85 * 0.5 + 0.005);
}

// A raw value array for AdvanceGestures, all gestures released.
struct GestureSource {
    double values[kNumParams] = {};
};

TEST(Gestures, FullChokeFiresOncePerPress) {
    Modulation m;
    m.Reset(48000);
    GestureSource src;
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        src.values[kPerfChoke] = 1;
        std::vector<int> fired;
        for (int i = 0; i < 2000; ++i)
            if (m.AdvanceGestures(src.values)) fired.push_back(i);
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_GE(fired[0], 382);  // 8 ms is 384 samples
        EXPECT_LE(fired[0], 384);
        src.values[kPerfChoke] = 0;
        for (int i = 0; i < 2000; ++i) EXPECT_FALSE(m.AdvanceGestures(src.values));
        EXPECT_EQ(m.Gestures().choke, 0);
    }
}

TEST(Gestures, DubPadFromRestStartsAtThePadPosition) {
    Modulation m;
    m.Reset(48000);
    GestureSource src;
    src.values[kPerfXyOn] = 1;
    src.values[kPerfX] = 0.2;
    src.values[kPerfY] = 0.9;
    m.AdvanceGestures(src.values);
    EXPECT_EQ(m.Gestures().dubX, 0.2);
    EXPECT_EQ(m.Gestures().dubY, 0.9);
    // Moving the pad while engaged glides (15 ms).
    src.values[kPerfX] = 0.8;
    m.AdvanceGestures(src.values);
    EXPECT_GT(m.Gestures().dubX, 0.2);
    EXPECT_LT(m.Gestures().dubX, 0.25);
}

TEST(Gestures, BeforeResetBendAndPadJump) {
    Modulation m;  // coefficients 0
    GestureSource src;
    src.values[kPerfBendOn] = 1;
    src.values[kPerfBend] = -6;
    m.AdvanceGestures(src.values);
    EXPECT_EQ(m.Gestures().bend, 0.5);
}

TEST(DubKnee, BendsAtTheKneeAndReachesHoldFeedback) {
    EXPECT_EQ(DubKnee(0), 0);
    EXPECT_NEAR(DubKnee(0.87), 0.6903, 1e-15);
    EXPECT_NEAR(DubKnee(1), 1.6, 1e-15);
    EXPECT_NEAR(DubKnee(0.435), 0.6903 / 2, 1e-15);
    EXPECT_EQ(DubKnee(-3), 0);
    EXPECT_NEAR(DubKnee(7), 1.6, 1e-15);
}

// The editor places the knobs' feedback on the pad with the inverse: it must land where DubKnee starts
// from, on both sides of the knee, and stay on the pad outside the curve's range.
TEST(DubKnee, InverseFindsThePadHeightOfAFeedback) {
    for (const double y : {0.0, 0.2, 0.435, 0.8699, 0.87, 0.8701, 0.9, 0.95, 1.0}) {
        SCOPED_TRACE(y);
        EXPECT_NEAR(DubKneeInverse(DubKnee(y)), y, 1e-12);
    }
    struct Case {
        double feedback, y;
    } cases[] = {{-0.3, 0}, {0, 0}, {0.6903, 0.87}, {0.6903 / 2, 0.435}, {1.6, 1}, {2.5, 1}, {NAN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedback);
        EXPECT_NEAR(DubKneeInverse(c.feedback), c.y, 1e-15);
    }
}

TEST(DerivedValues, DubPadAndHoldSetFilterAndFeedback) {
    struct Case {
        const char* name;
        double x, y;
        bool pad, hold, bypass;
        double filter;    // effective Filter, Hz
        double regen;     // effective Feedback shown to the editor
        double feedback;  // feedback target of the lines
    };
    const Case cases[] = {
        {"pad at X 0", 0, 0.29, true, false, false, 300, 0.29 / 0.87 * 0.6903 / 0.767, 0.29 / 0.87 * 0.6903},
        {"pad at X 1 and Y 1", 1, 1, true, false, false, 12000, 1, 1.6},
        {"hold wins over feedback", 0.5, 0.5, false, true, false, 4500, 0.3, 1.6},
        {"hold while bypassed follows feedback", 0.5, 0.5, false, true, true, 4500, 0.3, 0.3 * 0.767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = MakeEngine();
        e->SetParam(kPerfXyOn, c.pad);
        e->SetParam(kPerfX, c.x);
        e->SetParam(kPerfY, c.y);
        e->SetParam(kHold, c.hold);
        e->SetParam(kBypass, c.bypass);
        Silence(*e, 4800);
        EXPECT_NEAR(e->Effective(kLpf), c.filter, 1e-6);
        EXPECT_NEAR(e->Effective(kRegen), c.regen, 1e-9);
        EXPECT_NEAR(e->Targets().feedback, c.feedback, 1e-9);
    }
}

TEST(DerivedValues, LoopGainTables) {
    EXPECT_EQ(ScreamLoopCurve(0.3), 1.0);
    EXPECT_EQ(ScreamLoopCurve(0), 1.032);
    EXPECT_NEAR(ScreamLoopCurve(0.0125), 1.032, 1e-12);
    // Across the cliff near full resonance the larger neighbour holds, without interpolation.
    EXPECT_EQ(ScreamLoopCurve(0.89), 0.333);
    EXPECT_EQ(ScreamLoopCurve(2), 0.171);
    struct Case {
        double cutoff, resonance, gain;
    };
    const Case cases[] = {
        {300, 0, 1.501},
        {12000, 1, 2.471},
        {4800, 0.3, 1.026},
        {50, 0, 1.501},
        {1e6, 0.9, 2.471},
        {4800, 0.35, (1.026 + 1) / 2},
        // Half way between 4800 and 6048 Hz on a log scale.
        {std::sqrt(4800.0 * 6048.0), 0, (0.999 + 0.994) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        EXPECT_NEAR(ResonanceCompensation(c.cutoff, c.resonance), c.gain, 1e-12);
    }
}

}  // namespace
