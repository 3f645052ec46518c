// The editor view's hand-overs between threads: the idle task moves from the kit's thread to the host's
// run loop when a view attaches and back when it is removed, while the host automates parameters from a
// thread of its own. Needs the test X server (skips without DISPLAY).
// Built once the window back-end is in the tree.
#if __has_include("kit/graphics/window/platform_window.h")
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/vst3_view.h"
#include "tests/vst3/view_plug.h"
// Xlib's macros after every header of ours.
#include "tests/support/x_probe.h"
#include "tests/vst3/view_host.h"

namespace {

using namespace heron::test;

TEST(Vst3ViewThreads, IdleMovesBetweenTheKitsThreadAndTheRunLoopWhileTheHostAutomates) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY (scripts/test runs these under Xvfb)";
    DisplayLock lock;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    FUnknown* unknown = kit::IPlugVST3::Create(&MakeViewPlug);
    ASSERT_NE(unknown, nullptr);
    IEditController* controller = nullptr;
    ASSERT_EQ(unknown->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    auto* effect = static_cast<kit::IPlugVST3*>(static_cast<IComponent*>(unknown));
    auto* plug = static_cast<ViewPlug*>(&static_cast<kit::vst3::KitPlug*>(effect->GetPlug())->GetIPlug());
    ThreadHandler handler;
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    controller->setComponentHandler(&handler);

    std::atomic<bool> stop{false};
    std::atomic<long> automated{0};
    std::thread automation([&] {
        for (long i = 0; !stop.load(); ++i) {
            controller->setParamNormalized(kLevel, static_cast<double>(i % 100) / 100.0);
            (void)controller->getParamNormalized(kSwitch);
            automated.fetch_add(1);
        }
    });

    RunLoop loop;
    PlugFrame frame(&loop);
    {
        ParentWindow parent(display, 300, 200);
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            IPlugView* view = controller->createView(ViewType::kEditor);
            ASSERT_NE(view, nullptr);
            view->setFrame(&frame);
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
            plug->sendLoneEdit = true;
            const int runs = plug->idleRuns.load();
            ASSERT_TRUE(loop.PumpUntil([&] { return plug->idleRuns.load() > runs + 1 && !plug->sendLoneEdit.load(); }));
            EXPECT_EQ(plug->idleThread.load(), std::this_thread::get_id());
            EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
            view->release();
            // Back on the kit's thread.
            const int after = plug->idleRuns.load();
            ASSERT_TRUE(loop.PumpUntil([&] { return plug->idleRuns.load() > after + 1; }));
            EXPECT_NE(plug->idleThread.load(), std::this_thread::get_id());
        }
    }
    const long before = automated.load();
    ASSERT_TRUE(loop.PumpUntil([&] { return automated.load() > before; }));
    stop = true;
    automation.join();

    controller->setComponentHandler(nullptr);
    controller->terminate();
    controller->release();
    unknown->release();
    XCloseDisplay(display);
}

}  // namespace

#endif
