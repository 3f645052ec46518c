/*
 * Runs Kestrel on three threads at once against a headless host, so ThreadSanitizer can catch
 * shared state that crosses threads unsynchronised. The audio and automation threads loop until a
 * shared stop flag is set, while the main thread plays the user interface. All threads are joined
 * before the editor closes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/core/headless_host.h"
#include "plugin/kestrel.h"

namespace {

// The audio thread processes blocks with MIDI while the user-interface thread edits, stores, recalls,
// compares, taps, presses and runs the idle task, and a third thread automates parameters (triggers
// included). ThreadSanitizer reports any value that crosses threads without synchronisation.
TEST(KestrelConcurrency, AudioUiAndAutomationThreadsTogether) {
    kit::HeadlessHost host;
    Kestrel plug(host.Info());
    host.Attach(&plug);
    host.Reset(48000, 256, 2, 2, 1024);
    host.OpenEditor();
    // Fills both inputs with ramps of periods 64 and 50 running from -0.5 to just under 0.5, so
    // the blocks carry signal.
    for (int k = 0; k < 1024; ++k) {
        host.Input(0)[static_cast<std::size_t>(k)] = (k % 64) / 64.0 - 0.5;
        host.Input(1)[static_cast<std::size_t>(k)] = (k % 50) / 50.0 - 0.5;
    }

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load()) {
            host.AddMidi(kit::IMidiMsg::NoteOn(i % 300, 60 + i % 7, 100));
            host.AddMidi(kit::IMidiMsg::NoteOff((i + 150) % 300, 60 + (i + 3) % 7));
            host.SetTransport(i % 5 != 0, 120, i * 0.01);
            // Every fourth block is 700 samples and the rest are 256, so the block size varies
            // while staying within the 1024 samples filled above.
            host.ProcessBlock(i % 4 == 0 ? 700 : 256);
            blocks.fetch_add(1);
            ++i;
        }
    });
    std::thread automation([&] {
        int i = 0;
        while (!stop.load()) {
            host.AutomateNormalized(i % kNumParams, (i % 10) / 9.0);
            // Alternating 0 and 1 across the five indices from kTap makes rising edges, so the
            // triggers actually fire.
            host.Automate(kTap + i % 5, i % 2);
            host.Automate(kMidiMode, i % 3);
            ++i;
        }
    });

    double sink = 0;
    // Runs at least 1500 ticks and keeps going until the audio thread has done 200 blocks, so the
    // threads truly overlap.
    for (int i = 0; i < 1500 || blocks.load() < 200; ++i) {
        const std::vector<ParamChange> edit = {{kMix, (i % 10) / 10.0}, {kLpf, 300.0 + i}};
        if (i % 3 == 0) plug.ApplyParamChanges(edit);
        else plug.ApplyParamChangesWithGesture(edit);
        if (i % 7 == 0) plug.StoreToSlot(i % 2);
        if (i % 11 == 0) plug.RecallFromSlot((i + 1) % 2);
        sink += plug.SlotMatchesCurrent(0) + plug.IsSlotFilled(1);
        if (i % 13 == 0) plug.TapTempoNow();
        if (i % 17 == 0) plug.PressMomentary(i % 2 ? kPerfLoopRec : kPerfLoopClear);
        if (i % 19 == 0) plug.RequestLoopAction();
        if (i % 23 == 0) plug.RequestStep(i % 4);
        if (i % 29 == 0) plug.SetRequestedPage(i % 2 ? PagePerform : PageMain);
        if (i % 31 == 0) plug.HandOverLanesBlob(nullptr, 0);  // a restored empty loop
        plug.Gestures().xyHeld = static_cast<std::uint8_t>(i % 2);
        host.Advance(0.02);
        host.Idle();
        const PublishedStatus& s = plug.Status();
        sink += s.stepIndex.load() + s.stepPhase.load() + s.beatPosition.load() + s.publishedParams[kMix].load() +
                s.stepDelayMs[1].load() + s.bendSemitones.load() + s.tempo.load();
        sink += plug.ReadSequenceView().position + plug.CopyCurrentPreset().values[0];
    }
    // Stop and join the workers before closing the editor, so neither thread touches the host
    // afterwards.
    stop.store(true);
    audio.join();
    automation.join();
    host.CloseEditor();
    EXPECT_GT(blocks.load(), 0);
    // sink is unequal to itself only if it became NaN; summing into it keeps the reads from being
    // optimised away.
    EXPECT_TRUE(sink == sink);  // the values were read
}

}  // namespace
