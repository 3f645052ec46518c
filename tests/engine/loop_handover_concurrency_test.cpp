#include "engine/delay_engine.h"
#include "engine/loop_blob.h"
#include "engine/loop_lanes.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/loop_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using looptest::kEngineLanes;
using looptest::kPad;
using looptest::kStep;

// Every loop in this test, whoever made it, has a dub-pad lane that is the same in every frame and
// whose two values are equal: the user-interface side posts such loops, and the audio side only ever
// records whole passes of a pad held still. A copy taken while the audio side rewrote the slot (a
// commit followed by an arm or an overdub) would mix two loops and break that.
bool PadLaneIsWhole(const Bytes& blob, std::int32_t& barsOut) {
    if (blob.empty()) return true;
    if (!ValidateLoopBlob(blob.data(), blob.size(), barsOut)) return false;
    const std::uint32_t frames = barsOut * 384u;
    std::size_t at = 12;
    for (int lane = 0; lane < blob[11]; ++lane) {
        const int id = blob[at] | blob[at + 1] << 8;
        const int width = blob[at + 2] + 1;
        at += 4;
        if (id == 1) {
            auto value = [&](std::uint32_t f, int j) {
                const std::size_t p = at + (f * width + j) * 2;
                return blob[p] | blob[p + 1] << 8;
            };
            for (std::uint32_t f = 0; f < frames; ++f) {
                for (int j = 0; j < width; ++j)
                    if (value(f, j) != value(0, j)) return false;
            }
            if (value(0, 1) != value(0, 2)) return false;
        }
        at += static_cast<std::size_t>(frames) * width * 2;
    }
    return true;
}

// Enough blocks that a save without the sequence check is caught most runs; fewer under
// ThreadSanitizer, which checks every access and needs no luck to find a race.
#if defined(__SANITIZE_THREAD__)
constexpr int kAudioBlocks = 10000;
constexpr int kEngineBlocks = 2500;
#else
constexpr int kAudioBlocks = 100000;
constexpr int kEngineBlocks = 12000;
#endif

Bytes PostedLoop(int bars, std::uint16_t tag) {
    Bytes b = {'O', 'W', 'M', 'L', 1, 0, static_cast<std::uint8_t>(bars)};
    const std::uint32_t frames = bars * 384u;
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(frames >> s));
    b.push_back(2);
    auto put = [&](std::uint16_t v) {
        b.push_back(v & 0xFF);
        b.push_back(v >> 8);
    };
    put(1);  // dub pad: on, tag, tag
    b.push_back(2);
    b.push_back(0);
    for (std::uint32_t f = 0; f < frames; ++f) {
        put(0xFFFF);
        put(tag);
        put(tag);
    }
    put(3);  // choke: a pattern of presses
    b.push_back(0);
    b.push_back(0);
    for (std::uint32_t f = 0; f < frames; ++f) put((f / 32) % 2 ? 0xFFFF : 0);
    return b;
}

TEST(LoopHandover, PostsTakesAndSavesNeverSeeATornLoop) {
    LoopLanes lp;
    ASSERT_TRUE(lp.Configure(8, kEngineLanes));
    // Handshakes keep posts, takes and saves interleaved on any number of cores: every kBlocksPerPost
    // blocks the audio thread waits for one more post, and the poster waits for a block after each post.
    constexpr int kBlocksPerPost = 32;
    std::atomic<bool> audioDone{false};
    std::atomic<int> takes{0}, postsDone{0}, blocksDone{0};

    std::thread audio([&] {
        LaneRecord in[8] = {}, out[8] = {};
        LoopControls c;
        c.play = 1;
        c.bars = 1;
        std::int64_t frame = 0;
        std::uint32_t rng = 12345;
        float pad = 0.5f;
        in[kPad].on = 1;  // held throughout: recorded only in overdub passes, always whole
        in[kPad].values[0] = in[kPad].values[1] = pad;
        for (int block = 0; block < kAudioBlocks; ++block) {
            while (postsDone.load() < block / kBlocksPerPost) std::this_thread::yield();
            rng = rng * 1664525u + 1013904223u;
            const int r = (rng >> 24) % 16;
            c.record = c.clear = c.oneShot = 0;
            const LoopState s = lp.CurrentState();
            if (s == LoopEmpty) {
                (r < 8 ? c.oneShot : c.record) = 1;
            } else if (s == LoopStopped) {
                c.play = !c.play;  // fall then rise: back to playing
            } else if (s == LoopPlaying) {
                if (r < 10) {
                    c.record = 1;  // an overdub pass of the pad at a new, still value
                    pad = static_cast<float>((rng >> 8) % 1000) / 1000.0f;
                    in[kPad].values[0] = in[kPad].values[1] = pad;
                } else if (r < 12) {
                    c.oneShot = 1;
                } else if (r < 13) {
                    c.clear = 1;
                }
            } else if (s == LoopArmed && r < 8) {
                in[kStep].trigger = 1;  // starts a take; the held pad is not part of it
            }
            const int before = lp.commandWord.load() & kLoopTaken;
            lp.ApplyCommands(c);
            if (!before && (lp.commandWord.load() & kLoopTaken)) takes.fetch_add(1);
            if (looptest::LooperActive(lp.CurrentState())) {
                for (int i = 0; i < 64; ++i) {
                    // One frame per sample, each position in the middle of its frame: passes are as
                    // short as they can be without skipping a frame.
                    lp.Advance((static_cast<double>(frame++) + 0.5) / kLoopFramesPerBeat, in, out);
                    in[kStep].trigger = 0;
                }
            }
            blocksDone.fetch_add(1);
        }
        audioDone.store(true);
    });

    int torn = 0, saves = 0, nonEmpty = 0;
    std::uint16_t tag = 1;
    while (!audioDone.load()) {
        const Bytes post = PostedLoop(tag % 2 ? 1 : 2, tag);
        if (tag % 7 == 0) lp.PostLoopBlob(nullptr, 0);
        else lp.PostLoopBlob(post.data(), post.size());
        ++tag;
        const int seen = blocksDone.load();
        postsDone.fetch_add(1);
        while (!audioDone.load() && blocksDone.load() == seen) std::this_thread::yield();
        for (int k = 0; k < 32; ++k) {
            Bytes saved;
            lp.ReadLoopBlob(saved);
            std::int32_t bars = 0;
            if (!PadLaneIsWhole(saved, bars)) ++torn;
            nonEmpty += !saved.empty();
            ++saves;
            std::this_thread::yield();
        }
    }
    audio.join();
    EXPECT_EQ(torn, 0) << "of " << saves << " saves";
    EXPECT_GT(nonEmpty, 0);
    EXPECT_GT(takes.load(), 0);
    EXPECT_EQ(lp.publishedSequence.load() % 2, 0);
}

// The same hand-over with the whole engine: the audio thread runs Process (which takes the posts and
// drives the looper from the parameters), the user-interface thread posts with ApplyLoopBlob and saves.
TEST(LoopHandover, EngineProcessTakesPostsWhileSavesRun) {
    auto e = heron::test::MakeEngine(48000);
    e->SetParam(kSync, 0);
    e->SetParam(kTimeMs, 20);  // the free clock: one beat per 960 samples, 0.1 frames per sample
    e->RequestLoopBars(1);
    e->SetParam(kPerfLoopPlay, 1);
    e->SetParam(kPerfXyOn, 1);  // held throughout, as in the test above
    e->SetParam(kPerfX, 0.5);
    e->SetParam(kPerfY, 0.5);
    // The threads meet by handshake, so that posts, takes and reads interleave on any number of cores
    // whatever the scheduler does: every kBlocksPerPost blocks the audio thread waits for one more post,
    // and after each post the poster waits for a block (the one that takes it) before reading back.
    constexpr int kBlocksPerPost = 32;
    std::atomic<bool> audioDone{false};
    std::atomic<int> postsDone{0}, blocksDone{0};

    std::thread audio([&] {
        std::vector<float> in(64), outL(64), outR(64);
        std::uint32_t rng = 777;
        for (int block = 0; block < kEngineBlocks; ++block) {
            while (postsDone.load() < block / kBlocksPerPost) std::this_thread::yield();
            rng = rng * 1664525u + 1013904223u;
            const int r = (rng >> 24) % 16;
            std::uint32_t noise = rng;
            for (float& x : in) {
                noise = noise * 1664525u + 1013904223u;
                x = (static_cast<float>(noise >> 9) / 8388608.0f - 1.0f) * 0.25f;
            }
            e->SetParam(kPerfLoopRec, 0);
            e->SetParam(kPerfLoopClear, 0);
            e->SetParam(kStepAdv, 0);
            const LoopState s = e->LooperLanes()->CurrentState();
            if (s == LoopEmpty) {
                if (r < 8) e->RequestLoopAction();
                else e->SetParam(kPerfLoopRec, 1);
            } else if (s == LoopStopped) {
                e->SetParam(kPerfLoopPlay, e->params[kPerfLoopPlay] >= 0.5 ? 0 : 1);
            } else if (s == LoopPlaying) {
                if (r < 10) {
                    e->SetParam(kPerfLoopRec, 1);
                    const double x = static_cast<double>((rng >> 8) % 1000) / 1000.0;
                    e->SetParam(kPerfX, x);
                    e->SetParam(kPerfY, x);
                } else if (r < 12) {
                    e->RequestLoopAction();
                } else if (r < 13) {
                    e->SetParam(kPerfLoopClear, 1);
                }
            } else if (s == LoopArmed && r < 8) {
                e->SetParam(kStepAdv, 1);  // a next-step press starts the take
            }
            e->Process(in.data(), nullptr, outL.data(), outR.data(), 64);
            blocksDone.fetch_add(1);
        }
        audioDone.store(true);
    });

    int torn = 0, nonEmpty = 0;
    std::uint16_t tag = 1;
    while (!audioDone.load()) {
        const Bytes post = PostedLoop(tag % 2 ? 1 : 2, tag);
        if (tag % 7 == 0) e->ApplyLoopBlob(nullptr, 0);
        else EXPECT_TRUE(e->ApplyLoopBlob(post.data(), post.size()));
        ++tag;
        const int seen = blocksDone.load();
        postsDone.fetch_add(1);
        while (!audioDone.load() && blocksDone.load() == seen) std::this_thread::yield();
        for (int k = 0; k < 400 && !audioDone.load(); ++k) {  // posts are rarer than saves
            Bytes saved;
            e->LooperLanes()->ReadLoopBlob(saved);
            std::int32_t bars = 0;
            if (!PadLaneIsWhole(saved, bars)) ++torn;
            nonEmpty += !saved.empty();
            std::this_thread::yield();
        }
    }
    audio.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(nonEmpty, 0);
    EXPECT_GT(tag, 2);
}

}  // namespace
