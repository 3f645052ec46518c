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

}  // namespace
