#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "kit/core/denormals.h"
#include "tests/plugin/kestrel_fixture.h"
#include "tests/support/alloc_counter.h"

namespace {

using Changes = std::vector<ParamChange>;

// Deterministic noise in -0.5..0.5.
struct Noise {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    }
};

// A fresh instance on the head-less host that records both outputs of every block.
struct Rig {
    kit::HeadlessHost host;
    Kestrel plug{host.Info()};
    Noise noiseL, noiseR{0x1234567887654321ull};
    std::vector<double> outL, outR;

    explicit Rig(int blockSize = 512, int nIn = 2, int nOut = 2, double sampleRate = 48000) {
        host.Attach(&plug);
        host.Reset(sampleRate, blockSize, nIn, nOut, 4096);
    }
    void Set(Changes changes) { plug.ApplyParamChanges(changes); }
    // One host block; input from the generators (or silence).
    void Block(int frames, bool feed = true, bool sameRight = false) {
        for (int k = 0; k < frames; ++k) {
            const double l = feed ? noiseL.Next() : 0.0;
            const double r = feed ? noiseR.Next() : 0.0;
            host.Input(0)[static_cast<std::size_t>(k)] = l;
            host.Input(1)[static_cast<std::size_t>(k)] = sameRight ? l : r;
        }
        host.ProcessBlock(frames);
        outL.insert(outL.end(), host.Output(0).begin(), host.Output(0).begin() + frames);
        outR.insert(outR.end(), host.Output(1).begin(), host.Output(1).begin() + frames);
    }
    void Blocks(int count, int frames, bool feed = true) {
        for (int i = 0; i < count; ++i) Block(frames, feed);
    }
};

double Peak(const std::vector<double>& v, std::size_t from, std::size_t to) {
    double peak = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i) peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

TEST_F(KestrelTest, SilenceBeforeTheFirstReset) {
    std::vector<double> inL(256, 0.5), inR(256, 0.5), outL(256, 7.0), outR(256, 7.0);
    double* ins[] = {inL.data(), inR.data()};
    double* outs[] = {outL.data(), outR.data()};
    plug->SetChannelConnections(2, 2);
    plug->ApplyParamChanges(Changes{{kMix, 0.9}});
    plug->ProcessBlock(ins, outs, 256);
    EXPECT_EQ(Peak(outL, 0, 256), 0.0);
    EXPECT_EQ(Peak(outR, 0, 256), 0.0);
    EXPECT_EQ(plug->ProcessedFrames(), 0);
    EXPECT_EQ(plug->Status().publishedParams[kMix].load(), GetParamDef(kMix).defaultValue);  // nothing published
    plug->ProcessBlock(ins, nullptr, 256);  // no output buffers at all: nothing to write, no crash
}

TEST(KestrelProcess, LongHostBlockRunsInSubBlocksWithTheTransportAdvancedWhileRunning) {
    struct Case {
        const char* what;
        bool running;
        int frames;
    };
    const Case cases[] = {
        {"running, two sub-blocks", true, 1024},
        {"running, uneven split", true, 1000},
        {"stopped", false, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;  // 512-frame work buffers
        rig.host.SetTransport(c.running, 120, 8.0);
        rig.Block(c.frames);
        const double expected = c.running ? 8.0 + c.frames / 48000.0 * 120.0 / 60.0 : 8.0;
        EXPECT_NEAR(rig.plug.Status().beatPosition.load(), expected, 1e-9);
        EXPECT_EQ(rig.plug.ProcessedFrames(), c.frames);

        // No frame is lost or repeated: the same audio as the host giving 512-frame blocks.
        Rig small;
        small.host.SetTransport(c.running, 120, 8.0);
        small.Block(512);
        small.Block(c.frames - 512);
        EXPECT_EQ(rig.outL, small.outL);
        EXPECT_EQ(rig.outR, small.outR);
    }
}

TEST(KestrelProcess, OneConnectedInputIsReadAsMono) {
    Rig mono(512, 1, 2);
    Rig dualSame(512, 2, 2);
    Rig stereo(512, 2, 2);
    for (int i = 0; i < 8; ++i) {
        mono.Block(512);
        dualSame.Block(512, true, true);
        stereo.Block(512);
    }
    EXPECT_EQ(mono.outL, dualSame.outL);
    EXPECT_EQ(mono.outR, dualSame.outR);
    EXPECT_NE(mono.outR, stereo.outR);  // the right input would have mattered

    Rig none(512, 0, 2);
    Rig silent(512, 2, 2);
    none.Blocks(4, 512);
    silent.Blocks(4, 512, false);
    EXPECT_EQ(none.outL, silent.outL);
}

TEST(KestrelProcess, OnlyConnectedOutputsAreWritten) {
    for (int nOut : {0, 1, 2}) {
        SCOPED_TRACE(nOut);
        Rig rig(512, 2, nOut);
        rig.host.FillOutputs(7.0);
        rig.Block(256);
        for (int c = 0; c < 2; ++c) {
            const auto& out = c == 0 ? rig.outL : rig.outR;
            const bool written = c < nOut;
            EXPECT_EQ(std::count(out.begin(), out.end(), 7.0) == 0, written) << "channel " << c;
        }
    }
}

TEST(KestrelProcess, EngineResetsOncePerSampleRateChange) {
    // A burst of noise, then silence: its echo (500 ms, a quarter note at 120 bpm) comes back after
    // the extra OnReset only if that reset left the delay lines alone.
    const auto run = [](const std::function<void(Rig&)>& between) {
        auto rig = std::make_unique<Rig>();
        rig->Set(Changes{{kCharacter, 0}, {kMix, 1}});
        rig->Blocks(4, 512);          // 2048 frames of noise
        rig->Blocks(20, 512, false);  // silence up to 12288
        between(*rig);
        rig->Blocks(40, 512, false);  // the echo arrives around 24000
        return rig;
    };
    const auto plain = run([](Rig&) {});
    const auto again = run([](Rig& r) { r.host.Reset(48000, 512, 2, 2); });
    const auto changed = run([](Rig& r) { r.host.Reset(44100, 512, 2, 2); });

    EXPECT_EQ(again->outL, plain->outL);
    EXPECT_EQ(again->outR, plain->outR);
    EXPECT_EQ(again->plug.ProcessedFrames(), 40 * 512);  // counted from the reset
    const double echo = Peak(plain->outL, 20000, plain->outL.size());
    ASSERT_GT(echo, 0.01);
    EXPECT_LT(Peak(changed->outL, 20000, changed->outL.size()), echo / 10);
}

TEST(KestrelProcess, ResetWithAnUnusableSampleRateChangesNothing) {
    const double rates[] = {std::numeric_limits<double>::quiet_NaN(), 0, -48000,
                            std::numeric_limits<double>::infinity(), 10};
    Rig reference;
    reference.Blocks(6, 512);
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        Rig rig;
        rig.Blocks(3, 512);
        rig.plug.SetSampleRate(rate);
        rig.plug.SetBlockSize(100000);
        rig.plug.OnReset();
        EXPECT_EQ(rig.plug.ProcessedFrames(), 3 * 512);
        rig.plug.SetSampleRate(48000);
        rig.Blocks(3, 512);
        EXPECT_EQ(rig.outL, reference.outL);
    }
}

TEST(KestrelProcess, MidiStepNoteSelectsItsStepAtItsFrame) {
    // MIDI Mode "step", root 60: note 62 selects step 1 (enabled by default).
    const auto prepared = [] {
        auto rig = std::make_unique<Rig>();
        rig->Set(Changes{{kMidiMode, 2}, {kMix, 1}});
        rig->Blocks(100, 512);  // fill the lines, so a step change is audible at once
        rig->outL.clear();
        rig->outR.clear();
        return rig;
    };
    auto atOffset = prepared();
    atOffset->host.AddMidi(kit::IMidiMsg::NoteOn(700, 62, 100));
    atOffset->Block(1024);  // two sub-blocks: the note plays at frame 188 of the second
    EXPECT_EQ(atOffset->plug.Status().stepIndex.load(), 1);

    auto split = prepared();
    split->Block(700);
    EXPECT_EQ(split->plug.Status().stepIndex.load(), 0);
    split->host.AddMidi(kit::IMidiMsg::NoteOn(0, 62, 100));
    split->Block(324);
    EXPECT_EQ(split->outL, atOffset->outL);
    EXPECT_EQ(split->outR, atOffset->outR);

    auto early = prepared();
    early->host.AddMidi(kit::IMidiMsg::NoteOn(0, 62, 100));
    early->Block(1024);
    EXPECT_FALSE(std::equal(early->outL.begin(), early->outL.begin() + 700, atOffset->outL.begin()));
}

TEST(KestrelProcess, MidiBeyondTheBlockWaitsForTheNextOne) {
    Rig rig;
    rig.Set(Changes{{kMidiMode, 2}});
    rig.host.AddMidi(kit::IMidiMsg::NoteOn(600, 62, 100));
    rig.Block(512);
    EXPECT_EQ(rig.plug.Status().stepIndex.load(), 0);
    rig.Block(512);  // offset 88 of this block
    EXPECT_EQ(rig.plug.Status().stepIndex.load(), 1);
}

TEST(KestrelProcess, VelocityZeroIsANoteOffAndControllersAreIgnored) {
    // MIDI Mode "play": a held note bends the delay; its release returns it.
    const auto run = [](const std::function<void(Rig&)>& release) {
        auto rig = std::make_unique<Rig>();
        rig->Set(Changes{{kMidiMode, 1}, {kMix, 1}});
        rig->host.AddMidi(kit::IMidiMsg::NoteOn(10, 72, 100));
        rig->Blocks(20, 512);
        release(*rig);
        rig->Blocks(20, 512);
        return rig;
    };
    const auto noteOff = run([](Rig& r) { r.host.AddMidi(kit::IMidiMsg::NoteOff(5, 72)); });
    const auto velocityZero = run([](Rig& r) { r.host.AddMidi(kit::IMidiMsg::NoteOn(5, 72, 0)); });
    const auto held = run([](Rig&) {});
    const auto heldWithControllers = run([](Rig& r) {
        r.host.AddMidi(kit::IMidiMsg::ControlChange(5, 123, 0));  // all notes off: still ignored
        r.host.AddMidi(kit::IMidiMsg(6, 0xE0, 0, 0x40));          // pitch wheel
        r.host.AddMidi(kit::IMidiMsg(7, 0xF8, 0, 0));             // clock
    });
    EXPECT_EQ(velocityZero->outL, noteOff->outL);
    EXPECT_NE(held->outL, noteOff->outL);
    EXPECT_EQ(heldWithControllers->outL, held->outL);
}

TEST(KestrelProcess, FullMidiQueueDropsAndCounts) {
    Rig rig;
    for (int i = 0; i < Kestrel::kMidiQueueCapacity + 88; ++i)
        rig.plug.ProcessMidiMsg(kit::IMidiMsg::NoteOn(5000, 60 + i % 12, 100));
    EXPECT_EQ(rig.plug.DroppedMidiMessages(), 88u);
    rig.Block(512);
}

TEST(KestrelProcess, PublishedStatusAfterABlock) {
    Rig rig;
    rig.Set(Changes{{kStep2On, 1}, {kMix, 0.3}, {kDiv, 5}});
    rig.host.SetTransport(true, 90, 4.0);
    rig.Block(512);
    const PublishedStatus& s = rig.plug.Status();
    EXPECT_TRUE(s.stepEnabled[0].load());
    EXPECT_TRUE(s.stepEnabled[1].load());
    EXPECT_TRUE(s.stepEnabled[2].load());
    EXPECT_FALSE(s.stepEnabled[3].load());
    EXPECT_EQ(s.tempo.load(), 90);
    EXPECT_NEAR(s.stepDelayMs[0].load(), 60.0 / 90.0 * 1000.0, 1e-9);  // a quarter note at 90 bpm
    EXPECT_EQ(s.stepSums[0].load(), 0);
    EXPECT_EQ(s.stepSums[1].load(), IntervalSemitones(2));
    EXPECT_EQ(s.bendSemitones.load(), 0);
    EXPECT_EQ(s.publishedParams[kMix].load(), 0.3);
    EXPECT_EQ(s.publishedParams[kStep2On].load(), 1);
    EXPECT_NEAR(s.beatPosition.load(), 4.0 + 512 / 48000.0 * 1.5, 1e-9);

    // Sync free: the beat position is the free-running one.
    Rig free;
    free.Set(Changes{{kSync, 0}, {kTimeMs, 100}});
    free.Block(480);
    EXPECT_NEAR(free.plug.Status().beatPosition.load(), 480 / (0.1 * 48000.0), 1e-9);
}

TEST(KestrelProcess, RestoresTheCallersFloatingPointMode) {
    Rig rig;
    const unsigned before = kit::ScopedFlushDenormals::Current();
    rig.Block(512);
    EXPECT_EQ(kit::ScopedFlushDenormals::Current(), before);
}

TEST(KestrelProcess, AudioPathAllocatesNothing) {
    Rig rig;
    rig.Blocks(4, 512);
    rig.outL.reserve(1 << 16);
    rig.outR.reserve(1 << 16);
    heron::test::AllocationScope scope;
    for (int i = 0; i < 30; ++i) {
        rig.host.Automate(kMix, 0.1 + 0.02 * i);
        rig.host.Automate(kTap, i % 2);
        rig.host.AddMidi(kit::IMidiMsg::NoteOn(i * 10, 60 + i % 5, 100));
        rig.host.AddMidi(kit::IMidiMsg::NoteOff(i * 10 + 300, 60 + i % 5));
        rig.host.AddMidi(kit::IMidiMsg::ControlChange(3, 1, i));
        rig.Block(i % 3 == 0 ? 1500 : 512);  // some blocks longer than the work buffers
    }
    EXPECT_EQ(scope.Count(), 0u);
}

// "Next Step" is read once per block; a press from a touch screen or a fast click can begin and end
// between two blocks. Each press must advance the sequence exactly once whatever the block size.
TEST(KestrelProcess, NextStepPressShorterThanABlockStillAdvancesOnce) {
    struct Case {
        int blockSize;
        int pressesBetweenBlocks;  // presses made (down and up) before the next block runs
    };
    const Case cases[] = {{32, 1}, {2048, 1}, {32, 3}, {2048, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.blockSize << ", presses " << c.pressesBetweenBlocks);
        Rig rig(c.blockSize);
        // Step mode with all four steps on: presses walk 0 -> 1 -> 2 -> 3 -> 0 ...
        rig.Set(Changes{{kMode, 1}, {kStep1On, 1}, {kStep2On, 1}, {kStep3On, 1}});
        rig.Blocks(2, c.blockSize, false);
        ASSERT_EQ(rig.plug.Status().stepIndex.load(), 0);

        int expected = 0;
        for (int round = 0; round < 3; ++round) {
            for (int k = 0; k < c.pressesBetweenBlocks; ++k) {
                rig.Set(Changes{{kStepAdv, 1}});
                rig.Set(Changes{{kStepAdv, 0}});
            }
            expected = (expected + c.pressesBetweenBlocks) % 4;
            // Enough blocks for the queued presses, each shown on for a block and off for a block.
            rig.Blocks(2 * c.pressesBetweenBlocks + 1, c.blockSize, false);
            EXPECT_EQ(rig.plug.Status().stepIndex.load(), expected) << "round " << round;
        }
    }
}

// A button held over many blocks is one press: it advances once and not again while held.
TEST(KestrelProcess, NextStepHeldOverManyBlocksAdvancesOnce) {
    Rig rig(32);
    rig.Set(Changes{{kMode, 1}, {kStep1On, 1}, {kStep2On, 1}, {kStep3On, 1}});
    rig.Blocks(2, 32, false);
    rig.Set(Changes{{kStepAdv, 1}});
    rig.Blocks(20, 32, false);
    EXPECT_EQ(rig.plug.Status().stepIndex.load(), 1);
    rig.Set(Changes{{kStepAdv, 0}});
    rig.Blocks(20, 32, false);
    EXPECT_EQ(rig.plug.Status().stepIndex.load(), 1);
}

}  // namespace
