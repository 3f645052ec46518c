#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/core/headless_host.h"
#include "plugin/kestrel.h"

namespace {

// The host saves and restores state on its own thread while the audio thread processes (and records
// gestures into the looper) and the user-interface thread edits, loads presets, changes the page and
// runs the idle task that carries out what a restore posted. ThreadSanitizer reports any value that
// crosses threads without synchronisation.
TEST(KestrelStateConcurrency, SaveAndRestoreWhileAudioAndEditorRun) {
    kit::HeadlessHost host;
    Kestrel plug(host.Info());
    host.Attach(&plug);
    host.Reset(48000, 256, 2, 2, 1024);
    host.OpenEditor();

    kit::IByteChunk performState, mainState;
    plug.SetRequestedPage(PagePerform);
    ASSERT_TRUE(plug.SerializeState(performState));
    plug.SetRequestedPage(PageMain);
    ASSERT_TRUE(plug.SerializeState(mainState));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, restores{0};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load()) {
            host.SetTransport(true, 120, i * 0.05);
            host.ProcessBlock(256);
            blocks.fetch_add(1);
            ++i;
        }
    });
    std::thread hostThread([&] {
        int i = 0;
        while (!stop.load()) {
            kit::IByteChunk chunk;
            plug.SerializeState(chunk);
            const kit::IByteChunk& restore = i % 3 == 0 ? chunk : (i % 3 == 1 ? performState : mainState);
            if (plug.UnserializeState(restore, 0) > 0) restores.fetch_add(1);
            ++i;
        }
    });

    double sink = 0;
    for (int i = 0; i < 400 || blocks.load() < 100 || restores.load() < 50; ++i) {
        const std::vector<ParamChange> edit = {{kMix, (i % 10) / 10.0}, {kPerfXyOn, static_cast<double>(i % 2)}};
        plug.ApplyParamChanges(edit);
        plug.Gestures().xyHeld = static_cast<std::uint8_t>(i % 2);
        if (i % 5 == 0) plug.LoadPreset(i % 15);
        if (i % 7 == 0) plug.StoreToSlot(i % 2);
        if (i % 11 == 0) plug.SetRequestedPage(i % 2 ? PagePerform : PageMain);
        if (i % 13 == 0) plug.PressMomentary(kPerfLoopRec);
        sink += plug.CurrentPresetIndex() + plug.IsPresetModified() + plug.IsUserPreset();
        host.Advance(0.02);
        host.Idle();
    }
    stop.store(true);
    audio.join();
    hostThread.join();
    host.CloseEditor();
    EXPECT_GT(restores.load(), 0);
    EXPECT_TRUE(sink == sink);
}

}  // namespace
