// The editor view inside a Linux host: a fake frame and run loop on the test's thread, a real X parent
// window on the test X server (scripts/test starts Xvfb and sets DISPLAY; without one these tests skip),
// input through XTest and pixels read back from the server.
// Built once the window back-end is in the tree.
#if __has_include("kit/graphics/window/platform_window.h")
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/core/iplug_base.h"
#include "kit/graphics/icontrol.h"
#include "kit/graphics/igraphics.h"
#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/kit_plug.h"
#include "kit/vst3/vst3_view.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
// Xlib's macros (None, Status, ...) after every header of ours.
#include "tests/vst3/view_plug.h"
#include "tests/support/x_probe.h"
#include "tests/vst3/view_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace heron::test;
using kit::IPlugVST3;

std::uint32_t PixelAt(Display* d, ::Window w, int x, int y) {
    IgnoreXErrors ignore(d);
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

class Vst3View : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY (scripts/test runs these under Xvfb)";
        lock = std::make_unique<DisplayLock>();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &ev, &err, &major, &minor));
        unknown = IPlugVST3::Create(&MakeViewPlug);
        ASSERT_NE(unknown, nullptr);
        ASSERT_EQ(unknown->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
        effect = static_cast<IPlugVST3*>(static_cast<IComponent*>(unknown));
        plug = static_cast<ViewPlug*>(&static_cast<kit::vst3::KitPlug*>(effect->GetPlug())->GetIPlug());
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    }
    void TearDown() override {
        if (controller) {
            controller->terminate();
            controller->release();
        }
        if (unknown) unknown->release();
        if (display) XCloseDisplay(display);
    }

    IPlugView* NewView() {
        IPlugView* view = controller->createView(ViewType::kEditor);
        if (view) view->setFrame(&frame);
        return view;
    }
    kit::Vst3View* Kit(IPlugView* view) { return static_cast<kit::Vst3View*>(view); }

    void Click(::Window w, int x, int y) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }

    std::unique_ptr<DisplayLock> lock;
    Display* display = nullptr;
    RunLoop loop;
    PlugFrame frame{&loop};
    ThreadHandler handler;
    FUnknown* unknown = nullptr;
    IEditController* controller = nullptr;
    IPlugVST3* effect = nullptr;
    ViewPlug* plug = nullptr;
};

TEST_F(Vst3View, OffersTheEditorForX11EmbeddingOnly) {
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    for (const char* type : {kPlatformTypeHWND, kPlatformTypeNSView, kPlatformTypeHIView, "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), kEditorW);
    EXPECT_EQ(size.getHeight(), kEditorH);
    ViewRect asked(10, 20, 900, 700);
    EXPECT_EQ(view->checkSizeConstraint(&asked), kResultTrue);
    EXPECT_EQ(asked.getWidth(), kEditorW);
    EXPECT_EQ(asked.getHeight(), kEditorH);
    EXPECT_EQ(asked.left, 10);
    ParentWindow parent(display, 400, 300);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeHWND), kResultFalse);
    EXPECT_FALSE(Kit(view)->IsAttached());
    view->release();
}

// Open, draw, click, remove: twenty times over, the idle on the run loop while open and on the kit's
// thread after.
TEST_F(Vst3View, OpensDrawsTakesAClickAndClosesAgainAndAgain) {
    ParentWindow parent(display, 400, 300);
    const auto self = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        handler.Clear();
        IPlugView* view = NewView();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(plug->opens, round + 1);
        ASSERT_EQ(loop.handlers.size(), 1u);
        ASSERT_EQ(loop.timers.size(), 1u);
        EXPECT_EQ(loop.lastInterval, kit::Vst3View::kFrameIntervalMs);
        const ::Window w = Kit(view)->GetWindowId();
        ASSERT_NE(w, 0u);

        // getSize agrees with the window.
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
        EXPECT_EQ(a.width, size.getWidth());
        EXPECT_EQ(a.height, size.getHeight());

        // The idle runs on the run loop (this thread).
        const int runs = plug->idleRuns.load();
        ASSERT_TRUE(loop.PumpUntil([&] { return plug->idleRuns.load() > runs + 2; }));
        EXPECT_EQ(plug->idleThread.load(), self);

        const bool wasOn = plug->GetParam(kSwitch)->Value() >= 0.5;
        ASSERT_TRUE(loop.PumpUntil([&] { return PixelAt(display, w, 20, 20) == (wasOn ? kOnColour : kOffColour); }))
            << std::hex << PixelAt(display, w, 20, 20);

        Click(w, kEditorW / 2, kEditorH / 2);
        ASSERT_TRUE(loop.PumpUntil([&] { return handler.Kinds(kSwitch) == "bpe"; })) << handler.Kinds(kSwitch);
        for (const auto& c : handler.Calls()) EXPECT_EQ(c.thread, self);
        EXPECT_EQ(plug->GetParam(kSwitch)->Value() >= 0.5, !wasOn);
        EXPECT_TRUE(loop.PumpUntil([&] { return PixelAt(display, w, 20, 20) == (wasOn ? kOffColour : kOnColour); }));

        // An edit of the plug-in's own idle, without a begin, reaches the host as begin, perform, end.
        plug->sendLoneEdit = true;
        ASSERT_TRUE(loop.PumpUntil([&] { return handler.Kinds(kLevel) == "bpe"; })) << handler.Kinds(kLevel);
        for (const auto& c : handler.Calls()) EXPECT_EQ(c.thread, self);

        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(plug->closes, round + 1);
        EXPECT_TRUE(loop.handlers.empty());
        EXPECT_TRUE(loop.timers.empty());
        EXPECT_FALSE(Kit(view)->IsAttached());
        view->release();

        // The kit's own thread takes the idle back.
        plug->idleThread.store(self);
        ASSERT_TRUE(loop.PumpUntil([&] { return plug->idleThread.load() != self; }));
    }
}

TEST_F(Vst3View, RefusesWhatItCannotDoWithoutCrashing) {
    // removed() before attached(), attached() twice.
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->removed(), kResultOk);
    ParentWindow parent(display, 400, 300);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(plug->opens, 1);
    // A second view of the same instance does not open while the first is attached.
    IPlugView* second = NewView();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    second->release();
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_NE(view->removed(), kResultOk);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);

    // A parent that is gone before attached(), and one that goes while the view is attached.
    ::Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    // The X server tells of a parent that is gone only later: the view is refused, or opens and does
    // nothing until removed.
    if (view->attached(reinterpret_cast<void*>(gone), kPlatformTypeX11EmbedWindowID) == kResultOk) {
        loop.Pump(100);
        EXPECT_EQ(view->removed(), kResultOk);
    }
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_TRUE(loop.timers.empty());
    {
        ParentWindow shortLived(display, 300, 200);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(shortLived.window), kPlatformTypeX11EmbedWindowID), kResultOk);
        loop.Pump(50);
        shortLived.Destroy();
        loop.Pump(100);
    }
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(loop.timers.empty());
    view->release();
}

TEST_F(Vst3View, AHostWithoutARunLoopGetsNoEditor) {
    PlugFrame bare(nullptr);
    IPlugView* view = controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&bare);
    ParentWindow parent(display, 400, 300);
    EXPECT_NE(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(plug->opens, 0);
    view->setFrame(nullptr);
    view->release();
}

TEST_F(Vst3View, TerminateWithTheViewOpenLeavesTheRunLoop) {
    IPlugView* view = NewView();
    ParentWindow parent(display, 400, 300);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.Pump(40);
    controller->terminate();
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(plug->closes, 1);
    EXPECT_NE(view->removed(), kResultOk);
    view->release();
}

TEST_F(Vst3View, TheHostsContentScaleSizesTheEditor) {
    IPlugView* view = NewView();
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(0.f), kInvalidArgument);
    EXPECT_EQ(scale->setContentScaleFactor(2.f), kResultTrue);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 2 * kEditorW);
    ParentWindow parent(display, 400, 300);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.Pump(40);
    EXPECT_EQ(scale->setContentScaleFactor(1.f), kResultTrue);
    EXPECT_GE(frame.resizes, 1);
    XWindowAttributes a{};
    ASSERT_TRUE(loop.PumpUntil([&] {
        XGetWindowAttributes(display, Kit(view)->GetWindowId(), &a);
        return a.width == kEditorW;
    }));
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), a.width);
    EXPECT_EQ(size.getHeight(), a.height);
    EXPECT_EQ(view->removed(), kResultOk);
    scale->release();
    view->release();
}

// The built bundle, loaded as a host loads it: the editor opens in the host's window and closes again.
TEST_F(Vst3View, TheBundleOpensAndClosesItsEditor) {
    void* module = dlopen(HERON_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
    auto exitFn = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
    auto factoryFn = reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
    ASSERT_TRUE(entry && exitFn && factoryFn);
    ASSERT_TRUE(entry(module));
    IPluginFactory* factory = factoryFn();
    ASSERT_NE(factory, nullptr);
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    IEditController* bundleController = nullptr;
    ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&bundleController)), kResultOk);
    ThreadHandler bundleHandler;
    bundleController->setComponentHandler(&bundleHandler);

    IPlugView* view = bundleController->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_GT(size.getWidth(), 100);
    EXPECT_GT(size.getHeight(), 100);
    ParentWindow parent(display, size.getWidth(), size.getHeight());
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.Pump(200);
    // The editor's child window has the size the view reports.
    ::Window root = 0, parentOut = 0, *children = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(display, parent.window, &root, &parentOut, &children, &n));
    ASSERT_EQ(n, 1u);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, children[0], &a));
    XFree(children);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(a.width, size.getWidth());
    EXPECT_EQ(a.height, size.getHeight());
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(loop.timers.empty());
    view->setFrame(nullptr);
    view->release();

    bundleController->setComponentHandler(nullptr);
    bundleController->release();
    component->terminate();
    component->release();
    factory->release();
    exitFn();
    dlclose(module);
}

}  // namespace

#endif
