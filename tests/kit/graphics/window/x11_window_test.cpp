// The X11 window on a real X server (scripts/test starts Xvfb and sets DISPLAY): synthetic input
// through XTest, pixels read back from the server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/window/platform_window.h"
#include "tests/support/x_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

class EmptyPlug : public kit::IPlug {
public:
    explicit EmptyPlug(kit::HeadlessHost& host) : kit::IPlug(host.Info(), kit::IPlugConfig{}) {}
    void ProcessBlock(double**, double**, int) override {}
};

// A coloured panel that logs what reaches it.
class Panel final : public kit::IControl {
public:
    Panel(const kit::IRECT& r, kit::IColor color, std::vector<std::string>& log, std::string name)
        : kit::IControl(r), color_(color), log_(log), name_(std::move(name)) {}
    void Draw(kit::IGraphics& g) override { g.FillRect(color_, mRECT); }
    void OnMouseDown(float x, float y, const kit::IMouseMod& m) override { Log("down", x, y, m); }
    void OnMouseUp(float x, float y, const kit::IMouseMod& m) override { Log("up", x, y, m); }
    void OnMouseDblClick(float x, float y, const kit::IMouseMod& m) override { Log("dbl", x, y, m); }
    void OnMouseDrag(float x, float y, float, float, const kit::IMouseMod& m) override { Log("drag", x, y, m); }
    void OnMouseWheel(float, float, const kit::IMouseMod&, float d) override {
        log_.push_back(name_ + " wheel " + std::to_string(static_cast<int>(d)));
    }
    void OnTextEntryCompletion(const char* str, int) override { log_.push_back(name_ + " text " + str); }

private:
    void Log(const char* what, float x, float y, const kit::IMouseMod& m) {
        log_.push_back(name_ + " " + what + (m.L ? " L" : "") + (m.R ? " R" : "") + " " +
                       std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    }
    kit::IColor color_;
    std::vector<std::string>& log_;
    std::string name_;
};

using heron::test::HasDisplay;

// Two panes, top 200 x 100 red, bottom 200 x 50 blue, in a top-level window at the screen's origin.
class Desktop : public testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY (scripts/test runs these under Xvfb)";
        displayLock = std::make_unique<heron::test::DisplayLock>();
        errno = 0;
        test = XOpenDisplay(nullptr);
        ASSERT_NE(test, nullptr) << "errno " << errno << " " << std::strerror(errno);
        int ev, err, major, minor;
        ASSERT_TRUE(XTestQueryExtension(test, &ev, &err, &major, &minor));
        top.AttachControl(new Panel(kit::IRECT(0, 0, 200, 100), kit::IColor(255, 220, 20, 20), log, "top"));
        bottom.AttachControl(new Panel(kit::IRECT(0, 0, 200, 50), kit::IColor(255, 20, 20, 220), log, "bottom"));
        kit::IWindowOptions options;
        options.title = "Heron window test";
        std::string error;
        window = kit::IPlatformWindow::Create({&top, &bottom}, options, error);
        ASSERT_TRUE(window) << error;
        window->onCloseRequest = [this] { ++closeRequests; };
        window->Show();
        ASSERT_TRUE(PumpUntil([&] { return Mapped(); }));
        window->TickFrame();
        XSync(test, False);
        MoveTo(300, 300);  // away from the window
    }
    void TearDown() override {
        window.reset();
        if (test) XCloseDisplay(test);
    }

    bool Mapped() {
        XWindowAttributes a;
        return XGetWindowAttributes(test, Win(), &a) && a.map_state == IsViewable;
    }
    ::Window Win() const { return static_cast<::Window>(window->NativeHandle()); }

    // Pumps the window (its own connection) until pred holds or two seconds pass.
    bool PumpUntil(const std::function<bool()>& pred) {
        const auto end = Clock::now() + std::chrono::seconds(2);
        XSync(test, False);
        while (Clock::now() < end) {
            window->ProcessPendingEvents();
            if (pred()) return true;
            pollfd p{window->ConnectionFd(), POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        window->ProcessPendingEvents();
        return pred();
    }
    bool Logged(const std::string& entry) {
        return PumpUntil([&] { return std::find(log.begin(), log.end(), entry) != log.end(); });
    }
    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(test, DefaultScreen(test), x, y, CurrentTime);
        XSync(test, False);
        window->ProcessPendingEvents();
    }
    void Button(unsigned button, bool down, unsigned long delayMs = CurrentTime) {
        XTestFakeButtonEvent(test, button, down, delayMs);
        XSync(test, False);
    }
    void Click(unsigned button) {
        Button(button, true);
        Button(button, false);
    }
    // Two clicks in one go: the server stamps all four events at once, so a busy test process cannot
    // stretch them past the double-click time.
    void DoubleClick() {
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(test, 1, True, CurrentTime);
            XTestFakeButtonEvent(test, 1, False, CurrentTime);
        }
        XSync(test, False);
    }
    void Key(KeySym sym, bool shift = false) {
        const KeyCode shiftCode = XKeysymToKeycode(test, XK_Shift_L), code = XKeysymToKeycode(test, sym);
        if (shift) XTestFakeKeyEvent(test, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(test, code, True, CurrentTime);
        XTestFakeKeyEvent(test, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(test, shiftCode, False, CurrentTime);
        XSync(test, False);
    }
    unsigned long PixelAt(int x, int y) {
        XImage* image = XGetImage(test, Win(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xdeadbeef;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return p;
    }

    std::unique_ptr<heron::test::DisplayLock> displayLock;
    kit::HeadlessHost host;
    EmptyPlug plug{host};
    kit::IGraphics top{plug, 200, 100, 60, 1.f};
    kit::IGraphics bottom{plug, 200, 50, 60, 1.f};
    std::vector<std::string> log;
    std::unique_ptr<kit::IPlatformWindow> window;
    Display* test = nullptr;
    int closeRequests = 0;
};

TEST_F(Desktop, ShowsItsPanesStackedAndReadsBackFromTheServer) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(test, Win(), &a));
    EXPECT_EQ(a.width, 200);
    EXPECT_EQ(a.height, 150);
    // The window's own connection may reach the server after ours: wait for its frame.
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(10, 10) == 0xdc1414ul && PixelAt(10, 100) == 0x1414dcul; }));
    EXPECT_EQ(PixelAt(10, 10), 0xdc1414ul);
    EXPECT_EQ(PixelAt(190, 99), 0xdc1414ul);
    EXPECT_EQ(PixelAt(10, 100), 0x1414dcul);
    EXPECT_EQ(PixelAt(199, 149), 0x1414dcul);
}

TEST_F(Desktop, PressDragAndReleaseStayWithThePaneThatTookThePress) {
    MoveTo(50, 40);
    Button(1, true);
    ASSERT_TRUE(Logged("top down L 50,40"));
    // Into the other pane and out of the window: still the top pane's drag (the pointer is grabbed).
    MoveTo(60, 120);
    ASSERT_TRUE(Logged("top drag L 60,120"));
    MoveTo(400, 400);
    ASSERT_TRUE(Logged("top drag L 400,400"));
    Button(1, false);
    ASSERT_TRUE(Logged("top up L 400,400"));
    MoveTo(20, 130);
    Click(3);
    ASSERT_TRUE(Logged("bottom up R 20,30"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "bottom down R 20,30"), 1);
}

TEST_F(Desktop, DoubleClickNeedsBothTimeAndPlace) {
    MoveTo(30, 30);
    DoubleClick();
    ASSERT_TRUE(Logged("top dbl L 30,30"));
    // A third quick press starts over: a plain press.
    Click(1);
    ASSERT_TRUE(PumpUntil([&] { return std::count(log.begin(), log.end(), "top down L 30,30") == 2; }));
    log.clear();
    // Two quick presses far apart are two presses.
    MoveTo(150, 30);
    Click(1);
    MoveTo(150, 80);
    Click(1);
    ASSERT_TRUE(Logged("top down L 150,80"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "top down L 150,30"), 1);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.find("dbl") != std::string::npos; }),
        0);
}

// A press, a move and a release that arrive together, as a busy program finds them: the move between
// the buttons is a drag, never a move taken before the press.
TEST_F(Desktop, AMoveQueuedBetweenPressAndReleaseIsADrag) {
    XTestFakeMotionEvent(test, DefaultScreen(test), 30, 30, CurrentTime);
    XTestFakeButtonEvent(test, 1, True, CurrentTime);
    XTestFakeMotionEvent(test, DefaultScreen(test), 80, 60, CurrentTime);
    XTestFakeMotionEvent(test, DefaultScreen(test), 90, 70, CurrentTime);
    XTestFakeButtonEvent(test, 1, False, CurrentTime);
    XTestFakeMotionEvent(test, DefaultScreen(test), 120, 80, CurrentTime);
    XSync(test, False);
    ASSERT_TRUE(Logged("top up L 90,70"));
    // The two moves may come as one drag or as two, but both after the press and before the release.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "top down L 30,30");
    EXPECT_EQ(log[log.size() - 2], "top drag L 90,70");
    EXPECT_EQ(log.back(), "top up L 90,70");
}

TEST_F(Desktop, WheelTurnsAndTheHorizontalWheelIsNoClick) {
    MoveTo(40, 110);
    Click(4);
    Click(5);
    Click(6);
    Click(7);
    Click(2);  // the middle button means nothing to the kit
    ASSERT_TRUE(Logged("bottom wheel -1"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "bottom wheel 1"), 1);
    MoveTo(41, 111);
    window->ProcessPendingEvents();
    for (const std::string& s : log) EXPECT_EQ(s.find("down"), std::string::npos) << s;
}

TEST_F(Desktop, TypedKeysFillTheOpenTextEntry) {
    MoveTo(100, 50);
    kit::IControl* panel = top.GetControl(0);
    top.CreateTextEntry(*panel, kit::IText(14.f), kit::IRECT(10, 10, 190, 40), "");
    ASSERT_TRUE(top.IsTextEntryOpen());
    Key(XK_h);
    Key(XK_i, true);
    Key(XK_space);
    Key(XK_2);
    Key(XK_x);
    Key(XK_BackSpace);
    Key(XK_Return);
    ASSERT_TRUE(Logged("top text hI 2"));
    EXPECT_FALSE(top.IsTextEntryOpen());
    // Editing keys: Home, Right, then Shift+End selects the rest, which typing replaces.
    top.CreateTextEntry(*panel, kit::IText(14.f), kit::IRECT(10, 10, 190, 40), "tape");
    Key(XK_Home);
    Key(XK_Right);
    Key(XK_End, true);
    Key(XK_o);
    Key(XK_Return);
    ASSERT_TRUE(Logged("top text to"));
}

TEST_F(Desktop, AcceleratorsComeFirstAndTheCloseButtonAsks) {
    std::vector<std::string> keys;
    window->onKey = [&](const kit::IWindowKey& k) {
        keys.push_back(std::string(k.ctrl ? "ctrl+" : "") + k.letter);
        return k.ctrl && k.letter == 'q';
    };
    MoveTo(100, 50);
    const KeyCode ctrl = XKeysymToKeycode(test, XK_Control_L), q = XKeysymToKeycode(test, XK_q);
    XTestFakeKeyEvent(test, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(test, q, True, CurrentTime);
    XTestFakeKeyEvent(test, q, False, CurrentTime);
    XTestFakeKeyEvent(test, ctrl, False, CurrentTime);
    XSync(test, False);
    ASSERT_TRUE(PumpUntil([&] { return !keys.empty(); }));
    EXPECT_EQ(keys.back(), "ctrl+q");

    // What a window manager sends when its close button is pressed.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = Win();
    ev.xclient.message_type = XInternAtom(test, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(test, "WM_DELETE_WINDOW", False));
    XSendEvent(test, Win(), False, NoEventMask, &ev);
    XSync(test, False);
    EXPECT_TRUE(PumpUntil([&] { return closeRequests == 1; }));
}

TEST_F(Desktop, AWindowDestroyedFromOutsideCostsErrorsNotTheProcess) {
    int destroyedCalls = 0;
    window->onDestroyed = [&] { ++destroyedCalls; };
    XDestroyWindow(test, Win());
    XSync(test, False);
    ASSERT_TRUE(PumpUntil([&] { return window->Destroyed(); }));
    EXPECT_EQ(destroyedCalls, 1) << "its owner hears of it once";
    top.SetAllControlsDirty();
    window->TickFrame();  // nothing may reach the dead window now
    window->Raise();
    EXPECT_FALSE(window->ConnectionLost());
}

// A window manager may ignore the fixed size and make the window larger: the band outside the panes
// shows their background colours, never what the screen held before.
TEST_F(Desktop, AWindowForcedLargerShowsThePanesBackgroundOutsideThem) {
    top.SetBackgroundColor(kit::IColor(255, 20, 200, 20));
    bottom.SetBackgroundColor(kit::IColor(255, 200, 200, 20));
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(10, 10) == 0xdc1414ul; }));
    XResizeWindow(test, Win(), 280, 230);  // as a window manager would, from another client
    XSync(test, False);
    const struct {
        int x, y;
        unsigned long rgb;
    } points[] = {{10, 10, 0xdc1414},   {10, 120, 0x1414dc},  {240, 50, 0x14c814}, {279, 99, 0x14c814},
                  {240, 120, 0xc8c814}, {100, 200, 0xc8c814}, {279, 229, 0xc8c814}};
    ASSERT_TRUE(PumpUntil([&] {
        window->TickFrame();
        return PixelAt(279, 229) == 0xc8c814ul;
    })) << std::hex
        << PixelAt(279, 229);
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(PixelAt(p.x, p.y), p.rgb) << std::hex << PixelAt(p.x, p.y);
    }
}

TEST(WindowErrors, ABadParentIsRefusedWithoutCostingTheProcess) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY";
    kit::HeadlessHost host;
    EmptyPlug plug(host);
    kit::IGraphics g(plug, 64, 32, 60, 1.f);
    kit::IWindowOptions options;
    options.parent = 0x3fffff01;  // no such window: the server answers BadWindow
    std::string error;
    auto window = kit::IPlatformWindow::Create({&g}, options, error);
    EXPECT_FALSE(window);
    EXPECT_EQ(error, kit::kBadParentError);
    // The surface is left as it was, free for a window that works.
    options.parent = 0;
    window = kit::IPlatformWindow::Create({&g}, options, error);
    EXPECT_TRUE(window) << error;
}

// A private X server that the test kills under the window: the window notices, says so once, and the
// process lives on.
TEST(WindowConnection, ALostXServerLeavesTheProcessRunning) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[16] = {};
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0);
    ASSERT_GT(::read(fds[0], buf, sizeof buf - 1), 0);
    ::close(fds[0]);
    const std::string display = ":" + std::string(buf, std::strcspn(buf, "\n"));

    kit::HeadlessHost host;
    EmptyPlug plug(host);
    kit::IGraphics g(plug, 64, 32, 60, 1.f);
    kit::IWindowOptions options;
    options.display = display.c_str();
    std::string error;
    auto window = kit::IPlatformWindow::Create({&g}, options, error);
    ASSERT_TRUE(window) << error;
    int lost = 0;
    window->onConnectionLost = [&] { ++lost; };
    window->Show();
    window->TickFrame();

    ::kill(xvfb, SIGKILL);
    ::waitpid(xvfb, nullptr, 0);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!window->ConnectionLost() && Clock::now() < end) {
        g.SetAllControlsDirty();
        window->TickFrame();
        pollfd w{window->ConnectionFd(), POLLIN, 0};
        ::poll(&w, 1, 10);
    }
    EXPECT_TRUE(window->ConnectionLost());
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(window->ConnectionFd(), -1);
    window->TickFrame();
    window->ProcessPendingEvents();
    window.reset();
}

TEST(WindowConnection, NoDisplayGivesNoWindowAndSaysWhy) {
    kit::HeadlessHost host;
    EmptyPlug plug(host);
    kit::IGraphics g(plug, 64, 32, 60, 1.f);
    kit::IWindowOptions options;
    options.display = ":heron-no-such-display";
    std::string error;
    EXPECT_EQ(kit::IPlatformWindow::Create({&g}, options, error), nullptr);
    EXPECT_NE(error.find("cannot open the X display"), std::string::npos) << error;
}

}  // namespace

namespace {

// Counts the frames that asked it.
class FrameCounter final : public kit::IControl {
public:
    explicit FrameCounter(const kit::IRECT& r) : kit::IControl(r) {}
    void Draw(kit::IGraphics& g) override { g.FillRect(color, mRECT); }
    bool IsDirty() override {
        ++asked;
        return true;
    }
    int asked = 0;
    kit::IColor color{255, 20, 200, 20};
};

}  // namespace

TEST_F(Desktop, NoFrameRunsWhileTheWindowIsUnmappedOrCovered) {
    auto* counter = static_cast<FrameCounter*>(top.AttachControl(new FrameCounter(kit::IRECT(0, 0, 40, 40))));
    window->TickFrame();
    ASSERT_GT(counter->asked, 0);
    struct Hide {
        const char* name;
        std::function<void()> hide, show;
    };
    ::Window cover = 0;
    const Hide ways[] = {
        {"unmapped (minimised)", [&] { XUnmapWindow(test, Win()); }, [&] { XMapWindow(test, Win()); }},
        {"fully covered by another window",
         [&] {
             XSetWindowAttributes a{};
             a.override_redirect = True;
             cover = XCreateWindow(test, DefaultRootWindow(test), 0, 0, 400, 300, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &a);
             XMapRaised(test, cover);
         },
         [&] { XDestroyWindow(test, cover); }},
    };
    for (const Hide& way : ways) {
        SCOPED_TRACE(way.name);
        way.hide();
        ASSERT_TRUE(PumpUntil([&] { return !top.GetViewable() && !bottom.GetViewable(); }));
        const int asked = counter->asked;
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(window->TickFrame());
        EXPECT_EQ(counter->asked, asked);
        // What changes while hidden shows once the window is seen again.
        counter->color = kit::IColor(255, 240, 240, 20);
        way.show();
        ASSERT_TRUE(PumpUntil([&] { return top.GetViewable(); }));
        ASSERT_TRUE(PumpUntil([&] {
            window->TickFrame();
            return PixelAt(10, 10) == 0xf0f014ul;
        }));
        EXPECT_GT(counter->asked, asked);
        counter->color = kit::IColor(255, 20, 200, 20);
    }
}

// A window inside a host's window hears nothing when the host hides that parent; it must find out itself
// and stop its frames, and start them again once the parent shows.
TEST(EmbeddedWindow, StopsItsFramesWhileItsParentIsHidden) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY";
    heron::test::DisplayLock lock;
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    const ::Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    kit::HeadlessHost plugHost;
    EmptyPlug plug(plugHost);
    kit::IGraphics g(plug, 200, 100, 60, 1.f);
    kit::IWindowOptions options;
    options.parent = parent;
    options.applyScreenScale = false;
    std::string error;
    auto window = kit::IPlatformWindow::Create({&g}, options, error);
    ASSERT_TRUE(window) << error;
    window->Show();
    // Ticks as a host's timer would, until pred holds or two seconds pass.
    auto tickUntil = [&](const std::function<bool()>& pred) {
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (!pred() && Clock::now() < end) {
            window->TickFrame();
            pollfd p{window->ConnectionFd(), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return pred();
    };
    XUnmapWindow(host, parent);
    XSync(host, False);
    EXPECT_TRUE(tickUntil([&] { return !g.GetViewable(); }));
    XMapWindow(host, parent);
    XSync(host, False);
    EXPECT_TRUE(tickUntil([&] { return g.GetViewable(); }));
    window.reset();
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
}
