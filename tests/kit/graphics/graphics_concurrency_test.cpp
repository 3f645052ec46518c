#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "graphics_fixture.h"

namespace {

// A plug-in may resend its values to the open editor from the host's thread (a state restore) while the
// user-interface thread runs frames: the surface only notes the request, and the next frame paints.
TEST(GraphicsConcurrency, ResendFromAnotherThreadOnlyRequestsAFrame) {
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug(host);
    kit::IGraphics g(plug, 100, 100, 60, 1.f, kit::IGraphics::EBackend::kRecorder);
    g.AttachControl(std::make_unique<kit_test::LogControl>(kit::IRECT(0, 0, 10, 10), kit_test::kCont));
    g.OpenEditor();
    g.Frame();
    std::atomic<bool> started{false}, stop{false};
    std::thread host_thread([&] {
        started.store(true);
        while (!stop.load()) plug.SendCurrentParamValuesFromDelegate();
    });
    while (!started.load()) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) g.Frame();
    stop.store(true);
    host_thread.join();
    plug.SendCurrentParamValuesFromDelegate();
    EXPECT_TRUE(g.Frame());
    EXPECT_FALSE(g.Frame());
    g.CloseEditor();
    EXPECT_EQ(plug.GetEditorView(), nullptr);
}

// The audio thread sets parameters without a word to the editor; a frame that starts after such a set
// shows it, though frames skip reading the values while the parameters' change serial rests.
TEST(GraphicsConcurrency, AValueSetOnAnotherThreadIsShownByTheNextFrame) {
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug(host);
    kit::IGraphics g(plug, 100, 100, 60, 1.f, kit::IGraphics::EBackend::kRecorder);
    kit::IControl* c =
        g.AttachControl(std::make_unique<kit_test::LogControl>(kit::IRECT(0, 0, 10, 10), kit_test::kCont));
    g.OpenEditor();
    g.Frame();
    std::atomic<int> written{0}, shown{0};
    constexpr int kRounds = 200;
    std::thread audio([&] {
        for (int i = 1; i <= kRounds; ++i) {
            plug.GetParam(kit_test::kCont)->Set(i % 2 ? 70.0 : 30.0);
            written.store(i, std::memory_order_release);
            while (shown.load(std::memory_order_acquire) != i) std::this_thread::yield();
        }
    });
    int wrong = 0;
    for (int i = 1; i <= kRounds; ++i) {
        while (written.load(std::memory_order_acquire) != i) {
            g.Frame();  // frames at rest meanwhile
            std::this_thread::yield();
        }
        g.Frame();
        wrong += c->GetValue() != (i % 2 ? 0.7 : 0.3);
        shown.store(i, std::memory_order_release);
    }
    audio.join();
    EXPECT_EQ(wrong, 0);
    g.CloseEditor();
}

}  // namespace
