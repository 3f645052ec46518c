// The editor view inside a Linux host: a fake frame and run loop on the test's thread, a real X parent
// window on the test X server (scripts/test starts Xvfb and sets DISPLAY; without one these tests skip),
// input through XTest and pixels read back from the server.
// Built once the window back-end is in the tree.
#if __has_include("kit/graphics/window/platform_window.h")
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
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
#include <X11/keysym.h>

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

// One instance of the view plug-in with its controller, initialised, and the host's frame and run loop.
class ViewInstance : public ::testing::Test {
protected:
    void SetUp() override {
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
    }

    IPlugView* NewView() {
        IPlugView* view = controller->createView(ViewType::kEditor);
        if (view) view->setFrame(&frame);
        return view;
    }
    kit::Vst3View* Kit(IPlugView* view) { return static_cast<kit::Vst3View*>(view); }

    RunLoop loop;
    PlugFrame frame{&loop};
    ThreadHandler handler;
    FUnknown* unknown = nullptr;
    IEditController* controller = nullptr;
    IPlugVST3* effect = nullptr;
    ViewPlug* plug = nullptr;
};

// The same on the test X server, with XTest.
class Vst3View : public ViewInstance {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY (scripts/test runs these under Xvfb)";
        lock = std::make_unique<DisplayLock>();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &ev, &err, &major, &minor));
        ViewInstance::SetUp();
    }
    void TearDown() override {
        ViewInstance::TearDown();
        if (display) XCloseDisplay(display);
    }

    void Click(::Window w, int x, int y) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }
    // Presses the keys of lower-case letters and digits, then Return, wherever the X server sends keys.
    void Type(const std::string& text) {
        for (char c : text) PressKey(display, XStringToKeysym(std::string(1, c).c_str()));
        PressKey(display, XK_Return);
    }
    bool EntryOpen(IPlugView* view) {
        kit::IGraphics* g = Kit(view)->GetGraphics();
        return g && g->IsTextEntryOpen();
    }

    std::unique_ptr<DisplayLock> lock;
    Display* display = nullptr;
};

TEST_F(Vst3View, OffersTheEditorForX11EmbeddingOnly) {
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    for (const char* type :
         {kPlatformTypeHWND, kPlatformTypeNSView, kPlatformTypeHIView, "", static_cast<const char*>(nullptr)})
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
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(gone), kPlatformTypeX11EmbedWindowID), kInvalidArgument);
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

// A host gives its scale before getSize, between getSize and attached (its frame already made at the size
// it was told), or after attached; whichever, its frame ends at the view's size.
TEST_F(Vst3View, TheHostsFrameAndTheViewAgreeWhicheverOrderTheScaleComesIn) {
    enum Order { kBeforeGetSize, kBetweenGetSizeAndAttached, kAfterAttached };
    struct Case {
        const char* name;
        Order order;
        float scale;
    };
    const Case cases[] = {
        {"1.5 before getSize", kBeforeGetSize, 1.5f},
        {"2 before getSize", kBeforeGetSize, 2.f},
        {"1.5 between getSize and attached", kBetweenGetSizeAndAttached, 1.5f},
        {"2 between getSize and attached", kBetweenGetSizeAndAttached, 2.f},
        {"1.5 after attached", kAfterAttached, 1.5f},
        {"2 after attached", kAfterAttached, 2.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPlugView* view = NewView();
        IPlugViewContentScaleSupport* scale = nullptr;
        ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
        frame.resizes = 0;
        if (c.order == kBeforeGetSize) {
            EXPECT_EQ(scale->setContentScaleFactor(c.scale), kResultTrue);
        }
        ViewRect told;
        ASSERT_EQ(view->getSize(&told), kResultOk);
        ParentWindow parent(display, told.getWidth(), told.getHeight());
        if (c.order == kBetweenGetSizeAndAttached) {
            EXPECT_EQ(scale->setContentScaleFactor(c.scale), kResultTrue);
        }
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
        if (c.order == kAfterAttached) {
            EXPECT_EQ(scale->setContentScaleFactor(c.scale), kResultTrue);
        }
        loop.Pump(40);

        const ViewRect host = frame.resizes > 0 ? frame.lastResize : told;
        const int expectW = static_cast<int>(std::ceil(kEditorW * c.scale - 0.01f));
        EXPECT_NEAR(host.getWidth(), expectW, 1);
        XWindowAttributes a{};
        ASSERT_TRUE(loop.PumpUntil([&] {
            XGetWindowAttributes(display, Kit(view)->GetWindowId(), &a);
            return a.width == host.getWidth() && a.height == host.getHeight();
        })) << "host frame "
            << host.getWidth() << "x" << host.getHeight() << ", view " << a.width << "x" << a.height;
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), host.getWidth());
        EXPECT_EQ(size.getHeight(), host.getHeight());
        EXPECT_EQ(view->removed(), kResultOk);
        scale->release();
        view->release();
    }
}

// An embedder that speaks XEmbed strictly finds _XEMBED_INFO, sees the view draw, and hands keys on only
// after the view asked for its focus: typing a name into the open entry needs that request.
TEST_F(Vst3View, AStrictXEmbedHostEmbedsItAndTypingReachesThePresetNameEntry) {
    XEmbedHost host(kEditorW, kEditorH);
    ASSERT_TRUE(host.Ok());
    loop.onPass = [&] { host.Poll(); };
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    std::string why;
    ASSERT_TRUE(host.Embed(why)) << why;
    EXPECT_EQ(host.infoVersion, 0);
    EXPECT_EQ(host.infoFlags, 1);  // XEMBED_MAPPED
    const ::Window w = Kit(view)->GetWindowId();
    EXPECT_EQ(host.client, w);
    ASSERT_TRUE(loop.PumpUntil([&] { return PixelAt(display, w, 20, 20) == kOffColour; }))
        << std::hex << PixelAt(display, w, 20, 20);
    EXPECT_TRUE(host.messages.empty());  // nothing asked before an entry opens

    // The entry opens: the view asks for the focus once, and the embedder gives it.
    Click(w, kEditorW / 2, (static_cast<int>(kNameTop) + kEditorH) / 2);
    ASSERT_TRUE(loop.PumpUntil([&] { return EntryOpen(view) && host.clientFocused; }));
    EXPECT_EQ(host.messages, std::vector<long>{3});  // XEMBED_REQUEST_FOCUS
    // The pointer away from the view: the keys reach the entry, which holds the keyboard while open, and
    // the keyboard goes back to the embedder when it closes.
    MovePointer(display, DisplayWidth(display, DefaultScreen(display)) - 2,
                DisplayHeight(display, DefaultScreen(display)) - 2);
    Type("dub2");
    ASSERT_TRUE(loop.PumpUntil([&] { return plug->presetName == "dub2"; })) << plug->presetName;
    EXPECT_FALSE(EntryOpen(view));
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, host.window);

    // The embedder takes its focus away: an open entry is cancelled, as on any focus loss; the next entry
    // asks again. (Each press a little apart from the one before: never a double click.)
    Click(w, kEditorW / 4, (static_cast<int>(kNameTop) + kEditorH) / 2);
    ASSERT_TRUE(loop.PumpUntil([&] { return EntryOpen(view); }));
    host.TakeFocusAway();
    ASSERT_TRUE(loop.PumpUntil([&] { return !EntryOpen(view); }));
    EXPECT_EQ(plug->presetName, "dub2");
    Click(w, 3 * kEditorW / 4, (static_cast<int>(kNameTop) + kEditorH) / 2);
    ASSERT_TRUE(loop.PumpUntil([&] { return EntryOpen(view) && host.clientFocused; }));
    EXPECT_EQ(host.messages, (std::vector<long>{3, 3}));
    // The host's window loses the desktop's focus and gets it back, ahead of the keys on the same
    // connection: the entry stays open and takes them.
    host.Deactivate();
    host.Activate();
    MovePointer(display, DisplayWidth(display, DefaultScreen(display)) - 2,
                DisplayHeight(display, DefaultScreen(display)) - 2);
    Type("tape7");
    ASSERT_TRUE(loop.PumpUntil([&] { return plug->presetName == "tape7"; })) << plug->presetName;

    EXPECT_EQ(view->removed(), kResultOk);
    loop.onPass = nullptr;
    view->release();
}

// A host built like a GTK window with a socket (Ardour's plug-in window with its keyboard-focus button off,
// its default): at each click the window manager moves the X focus to the toplevel and then to its focus
// proxy, and the host keeps Return and Escape for its own shortcuts. An entry opened by a click stays open
// through those moves, also when the toolkit's answer comes after the entry opened, takes every key typed
// (none lost, Return and Escape included) and gives the keyboard back when it closes; a click elsewhere in
// the host cancels it.
TEST_F(Vst3View, AnEntryInAGtkSocketHostSurvivesItsFocusMovesAndTakesEveryKey) {
    GtkSocketHost host(kEditorW, kEditorH);
    ASSERT_TRUE(host.Ok());
    loop.onPass = [&] { host.Poll(); };
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(host.socket), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_TRUE(host.Embed());
    const ::Window w = Kit(view)->GetWindowId();
    ASSERT_TRUE(loop.PumpUntil([&] { return PixelAt(display, w, 20, 20) == kOffColour; }))
        << std::hex << PixelAt(display, w, 20, 20);
    const int nameY = (static_cast<int>(kNameTop) + kEditorH) / 2;
    // A click that opens the entry, with the window manager's and the toolkit's focus moves stamped with
    // its time: at once, and again once the entry is open. (Each click a little apart from the one
    // before: never a double click.)
    auto openEntry = [&](int x) {
        // The server's clock counts milliseconds: the click's time must lie before the entry opens.
        const Time clickTime = host.ServerTime();
        while (host.ServerTime() == clickTime) {}
        Click(w, x, nameY);
        host.FocusOnClick(clickTime);
        if (!loop.PumpUntil([&] { return EntryOpen(view); })) return false;
        host.FocusOnClick(clickTime);
        loop.Pump(60);
        return EntryOpen(view);
    };

    ASSERT_TRUE(openEntry(kEditorW / 4));
    Type("72");
    ASSERT_TRUE(loop.PumpUntil([&] { return plug->presetName == "72"; })) << plug->presetName;
    EXPECT_FALSE(EntryOpen(view));
    EXPECT_EQ(host.eatenKeys, 0);
    EXPECT_EQ(host.KeyboardFocus(), host.proxy);

    // Escape reaches the entry too, and cancels it.
    ASSERT_TRUE(openEntry(3 * kEditorW / 4));
    PressKey(display, XK_x);
    PressKey(display, XK_Escape);
    ASSERT_TRUE(loop.PumpUntil([&] { return !EntryOpen(view); }));
    EXPECT_EQ(plug->presetName, "72");
    EXPECT_EQ(host.eatenKeys, 0);

    // A click on another widget of the host takes the keyboard back and cancels the entry.
    ASSERT_TRUE(openEntry(kEditorW / 2));
    host.ClickElsewhere();
    ASSERT_TRUE(loop.PumpUntil([&] { return !EntryOpen(view); }));
    EXPECT_EQ(plug->presetName, "72");
    EXPECT_EQ(host.KeyboardFocus(), host.proxy);

    EXPECT_EQ(view->removed(), kResultOk);
    loop.onPass = nullptr;
    view->release();
}

// A host that only hands over its window (and may move the view into another), never maps the child and
// speaks no XEmbed: the view maps itself, draws, takes keys where the server sends them (the pointer over
// it, the focus on the host's window), and sends the host nothing.
TEST_F(Vst3View, AHostThatOnlyGivesAParentGetsAMappedViewThatTakesTyping) {
    ParentWindow parent(display, kEditorW, kEditorH);
    XSetInputFocus(display, parent.window, RevertToParent, CurrentTime);
    XSync(display, False);
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    const ::Window w = Kit(view)->GetWindowId();
    ASSERT_TRUE(loop.PumpUntil([&] { return Viewable(display, w) && PixelAt(display, w, 20, 20) == kOffColour; }));
    Click(w, kEditorW / 2, (static_cast<int>(kNameTop) + kEditorH) / 2);
    ASSERT_TRUE(loop.PumpUntil([&] { return EntryOpen(view); }));
    Type("echo5");
    ASSERT_TRUE(loop.PumpUntil([&] { return plug->presetName == "echo5"; })) << plug->presetName;
    XSync(display, False);
    XEvent ev;
    EXPECT_FALSE(XCheckTypedWindowEvent(display, parent.window, ClientMessage, &ev));

    // The host moves the view into another window of its own: it still shows and takes clicks there.
    ParentWindow other(display, kEditorW, kEditorH);
    XReparentWindow(display, w, other.window, 0, 0);
    XSync(display, False);
    Click(w, kEditorW / 2, kEditorH / 4);
    EXPECT_TRUE(loop.PumpUntil([&] { return Viewable(display, w) && PixelAt(display, w, 20, 20) == kOnColour; }));
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}

// A host that hides the view's parent: the frames stop (the timer runs at the idle's period only, so the
// idle task goes on), and they come back when the parent is shown again.
TEST_F(Vst3View, AHiddenParentSlowsTheTimerToTheIdlePeriodUntilShownAgain) {
    ParentWindow parent(display, kEditorW, kEditorH);
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    const ::Window w = Kit(view)->GetWindowId();
    ASSERT_TRUE(loop.PumpUntil([&] { return Viewable(display, w); }));
    EXPECT_EQ(loop.lastInterval, kit::Vst3View::kFrameIntervalMs);
    XUnmapWindow(display, parent.window);
    XSync(display, False);
    EXPECT_TRUE(loop.PumpUntil([&] { return loop.lastInterval == kit::Vst3View::kHiddenIntervalMs; }));
    EXPECT_EQ(loop.timers.size(), 1u);
    XMapRaised(display, parent.window);
    XSync(display, False);
    EXPECT_TRUE(loop.PumpUntil([&] { return loop.lastInterval == kit::Vst3View::kFrameIntervalMs; }));
    EXPECT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(loop.timers.empty());
    view->release();
}

// A compositing host's parent may have a 32-bit ARGB visual: the view's window still has the screen's own
// visual and depth, and shows what the editor drew.
TEST_F(Vst3View, DrawsIntoA32BitArgbParent) {
    XVisualInfo argb{};
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &argb))
        GTEST_SKIP() << "the X server has no 32-bit visual";
    XSetWindowAttributes a{};
    a.colormap = XCreateColormap(display, DefaultRootWindow(display), argb.visual, AllocNone);
    a.border_pixel = 0;
    a.background_pixel = 0;
    const ::Window parent = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kEditorW, kEditorH, 0, 32,
                                          InputOutput, argb.visual, CWColormap | CWBorderPixel | CWBackPixel, &a);
    XMapRaised(display, parent);
    XSync(display, False);
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    const ::Window w = Kit(view)->GetWindowId();
    XWindowAttributes wa{};
    ASSERT_TRUE(XGetWindowAttributes(display, w, &wa));
    EXPECT_EQ(wa.depth, DefaultDepth(display, DefaultScreen(display)));
    EXPECT_EQ(wa.visual, DefaultVisual(display, DefaultScreen(display)));
    EXPECT_TRUE(loop.PumpUntil([&] { return PixelAt(display, w, 20, 20) == kOffColour; }))
        << std::hex << PixelAt(display, w, 20, 20);
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    XDestroyWindow(display, parent);
    XFreeColormap(display, a.colormap);
    XSync(display, False);
}

// Ids that name no live InputOutput window are refused as invalid arguments, with no window, handler or
// timer left behind, and a real parent works after them.
TEST_F(Vst3View, RefusesParentsThatAreNoLiveWindowAndLeavesNothingBehind) {
    const ::Window root = DefaultRootWindow(display);
    const ::Window destroyed = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, destroyed);
    const Pixmap pixmap =
        XCreatePixmap(display, root, 8, 8, static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    const GC gc = XCreateGC(display, root, 0, nullptr);
    const ::Window inputOnly = XCreateWindow(display, root, 0, 0, 50, 50, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XMapWindow(display, inputOnly);
    XSync(display, False);
    const auto topLevels = TopLevelWindows(display).size();
    struct Case {
        const char* what;
        std::uintptr_t id;
    } const cases[] = {
        {"1", 1},
        {"0xDEADBEEF", 0xDEADBEEF},
        {"UINTPTR_MAX", std::numeric_limits<std::uintptr_t>::max()},
        {"a destroyed window", destroyed},
        {"a pixmap", pixmap},
        {"a GC", XGContextFromGC(gc)},
        {"an InputOnly window", inputOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPlugView* view = NewView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(c.id), kPlatformTypeX11EmbedWindowID), kInvalidArgument);
        EXPECT_FALSE(Kit(view)->IsAttached());
        EXPECT_EQ(Kit(view)->GetWindowId(), 0u);
        EXPECT_TRUE(loop.handlers.empty());
        EXPECT_TRUE(loop.timers.empty());
        EXPECT_EQ(plug->opens, 0);
        EXPECT_NE(view->removed(), kResultOk);
        view->release();
    }
    ::Window r = 0, p = 0, *children = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(display, inputOnly, &r, &p, &children, &n));
    if (children) XFree(children);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(TopLevelWindows(display).size(), topLevels);

    ParentWindow parent(display, kEditorW, kEditorH);
    IPlugView* view = NewView();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(plug->opens, 1);
    const ::Window w = Kit(view)->GetWindowId();
    EXPECT_TRUE(loop.PumpUntil([&] { return PixelAt(display, w, 20, 20) == kOffColour; }));
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    XDestroyWindow(display, inputOnly);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    XSync(display, False);
}

// Host rectangles at the ends of int32: the view's fixed size lands at the host's corner when it fits
// there, and a rectangle that cannot be a size is refused and left as it was (no overflow on the way;
// the sanitizer build runs this).
TEST_F(ViewInstance, SizeConstraintsAreComputedWithoutOverflowAndRefuseRectanglesThatAreNoSize) {
    constexpr int32 kMin = std::numeric_limits<int32>::min(), kMax = std::numeric_limits<int32>::max();
    struct Case {
        const char* what;
        ViewRect in;
        tresult result;
        ViewRect out;  // after checkSizeConstraint (the input where refused)
        bool isSize;   // onSize takes it
    } const cases[] = {
        {"ordinary", {10, 20, 900, 700}, kResultTrue, {10, 20, 10 + kEditorW, 20 + kEditorH}, true},
        {"empty", {0, 0, 0, 0}, kResultTrue, {0, 0, kEditorW, kEditorH}, true},
        {"fits at the far corner",
         {kMax - kEditorW, kMax - kEditorH, kMax, kMax},
         kResultTrue,
         {kMax - kEditorW, kMax - kEditorH, kMax, kMax},
         true},
        {"at the lowest corner",
         {kMin, kMin, kMin, kMin},
         kResultTrue,
         {kMin, kMin, kMin + kEditorW, kMin + kEditorH},
         true},
        // Sizes, but the editor does not fit beyond their corner.
        {"left at INT32_MAX", {kMax, 0, kMax, 10}, kInvalidArgument, {kMax, 0, kMax, 10}, true},
        {"top at INT32_MAX", {0, kMax, 10, kMax}, kInvalidArgument, {0, kMax, 10, kMax}, true},
        // No sizes at all.
        {"inverted across the range", {kMax, kMax, kMin, kMin}, kInvalidArgument, {kMax, kMax, kMin, kMin}, false},
        {"inverted", {100, 0, 50, 50}, kInvalidArgument, {100, 0, 50, 50}, false},
        {"upside down", {0, 100, 50, 50}, kInvalidArgument, {0, 100, 50, 50}, false},
        {"wider than an int32", {kMin, 0, kMax, 100}, kInvalidArgument, {kMin, 0, kMax, 100}, false},
        {"taller than an int32", {0, kMin, 100, kMax}, kInvalidArgument, {0, kMin, 100, kMax}, false},
    };
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewRect r = c.in;
        EXPECT_EQ(view->checkSizeConstraint(&r), c.result);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
        ViewRect s = c.in;
        EXPECT_EQ(view->onSize(&s), c.isSize ? kResultOk : kInvalidArgument);
    }
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    view->release();
}

// The host's content scale, applied in order: refused factors change nothing, the others are clamped to
// 0.5..4.
TEST_F(ViewInstance, ContentScaleIsClampedAndNonsenseIsRefused) {
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float factor;
        tresult result;
        int width;  // getSize afterwards
    } const cases[] = {
        {1.5f, kResultTrue, 240},           {std::numeric_limits<float>::quiet_NaN(), kInvalidArgument, 240},
        {0.f, kInvalidArgument, 240},       {-0.f, kInvalidArgument, 240},
        {-1.f, kInvalidArgument, 240},      {-kInf, kInvalidArgument, 240},
        {kInf, kInvalidArgument, 240},      {1e-30f, kResultTrue, kEditorW / 2},
        {0.25f, kResultTrue, kEditorW / 2}, {0.5f, kResultTrue, kEditorW / 2},
        {1.f, kResultTrue, kEditorW},       {2.f, kResultTrue, 2 * kEditorW},
        {4.f, kResultTrue, 4 * kEditorW},   {8.f, kResultTrue, 4 * kEditorW},
        {16.f, kResultTrue, 4 * kEditorW},  {1e30f, kResultTrue, 4 * kEditorW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(scale->setContentScaleFactor(c.factor), c.result);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), c.width);
        EXPECT_EQ(size.getHeight(), c.width * kEditorH / kEditorW);
    }
    scale->release();
    view->release();
}

// A large editor at a large factor: the surface stops at a 4K screen's pixels, in the editor's proportions.
TEST_F(ViewInstance, ContentScaleNeverMakesASurfaceBeyondTheCap) {
    plug->drawScale = 10.f;  // 1600 x 1000 at factor 1
    IPlugView* view = NewView();
    ASSERT_NE(view, nullptr);
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    ViewRect size;
    EXPECT_EQ(scale->setContentScaleFactor(2.f), kResultTrue);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 3200);
    EXPECT_EQ(size.getHeight(), 2000);
    EXPECT_EQ(scale->setContentScaleFactor(4.f), kResultTrue);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const double pixels = double(size.getWidth()) * size.getHeight();
    EXPECT_LE(pixels, kit::Vst3View::kMaxSurfacePixels);
    EXPECT_GE(pixels, 0.99 * kit::Vst3View::kMaxSurfacePixels);
    EXPECT_NEAR(double(size.getWidth()) / size.getHeight(), 1.6, 0.002);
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
    // In a host that embeds strictly by XEmbed: the editor is accepted and draws.
    XEmbedHost host(size.getWidth(), size.getHeight());
    ASSERT_TRUE(host.Ok());
    loop.onPass = [&] { host.Poll(); };
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(host.window), kPlatformTypeX11EmbedWindowID), kResultOk);
    std::string why;
    ASSERT_TRUE(host.Embed(why)) << why;
    // The editor's child window has the size the view reports.
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, host.client, &a));
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(a.width, size.getWidth());
    EXPECT_EQ(a.height, size.getHeight());
    EXPECT_TRUE(loop.PumpUntil([&] {
        const Capture c = CaptureWindow(display, host.client);
        return c.width > 0 && DistinctColours(c, 0, 0, c.width, c.height) > 50;
    }));
    EXPECT_EQ(view->removed(), kResultOk);
    loop.onPass = nullptr;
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

// The process's resident memory in bytes.
long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A host that loads the bundle, shows its editor until it has drawn, closes it and unloads the bundle,
// again and again, leaves the process as it found it: what the module made goes with the module.
TEST_F(Vst3View, LoadShowCloseUnloadCyclesLeaveTheProcessFlat) {
    const auto cycle = [&] {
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
        ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&bundleController)),
                  kResultOk);
        IPlugView* view = bundleController->createView(ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        {
            ParentWindow parent(display, size.getWidth(), size.getHeight());
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.window), kPlatformTypeX11EmbedWindowID), kResultOk);
            EXPECT_TRUE(loop.PumpUntil([&] {
                const Capture c = CaptureWindow(display, Kit(view)->GetWindowId());
                return c.width > 0 && DistinctColours(c, 0, 0, c.width, c.height) > 50;
            }));
            EXPECT_EQ(view->removed(), kResultOk);
        }
        view->setFrame(nullptr);
        view->release();
        bundleController->release();
        component->terminate();
        component->release();
        factory->release();
        EXPECT_TRUE(exitFn());
        dlclose(module);
    };
    // The first cycles load the libraries the module links and fill their caches for good; how far the
    // heap's high-water mark rises with them depends on how many frames a cycle happens to show (what
    // the editor prepares between frames), so the measure starts after two.
    cycle();
    cycle();
    const long first = ResidentBytes();
    std::vector<long> after;
    for (int i = 0; i < 5; ++i) {
        cycle();
        after.push_back(ResidentBytes());
        std::printf("cycle %d: resident %ld -> %ld bytes\n", i + 3, first, after.back());
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer keeps freed memory aside for a while: its resident size tells nothing here.
    (void)first;
#else
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_LE(after[i] - first, 1L << 20) << "cycle " << i + 3 << ": " << first << " -> " << after[i] << " bytes";
#endif
}

}  // namespace

#endif
