// The standalone program's windows on a real X server (scripts/test runs Xvfb), in this process: the
// main window with the editor and its menu bar, the quit path, the idle with a window, the preferences
// dialog on fake devices. Input goes through XTest as a user's would; pixels are read back from the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/kestrel_app.h"
#include "kit/app/app_loop.h"
#include "kit/app/settings.h"
#include "kit/app/standalone_ui.h"
#include "plugin/editor_state.h"
#include "tests/app/fake_devices.h"
#include "tests/support/x_probe.h"

namespace kit::app {
namespace {

namespace fs = std::filesystem;
namespace xp = heron::test;
using test::FakeAudioDevice;
using test::FakeScript;
using test::Probe;
using Clock = std::chrono::steady_clock;

// A knob the test places itself, so that it knows where to press whatever the editor's layout is.
class TestKnob final : public kit::IKnobControlBase {
public:
    TestKnob(const kit::IRECT& r, int param) : kit::IKnobControlBase(r, param) {}
    void Draw(kit::IGraphics& g) override {
        g.FillCircle(kit::IColor(255, 200, 190, 170), mRECT.MW(), mRECT.MH(), mRECT.W() / 2);
        g.DrawLine(kit::IColor(255, 30, 30, 30), mRECT.MW(), mRECT.MH(), mRECT.MW(),
                   mRECT.T + static_cast<float>(1.0 - GetValue()) * mRECT.H() * 0.5f, nullptr, 4.f);
    }
};

const kit::IRECT kKnob(100, 100, 260, 260);

fs::path BuildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProgramWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!xp::HasDisplay()) GTEST_SKIP() << "no DISPLAY (scripts/test runs these under Xvfb)";
        displayLock = std::make_unique<xp::DisplayLock>();
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        auto plugin = NewPlugin([] { return std::make_unique<KestrelApp>(); });
        app = static_cast<KestrelApp*>(plugin.get());
        host = std::make_unique<StandaloneHost>(std::move(plugin));
        host->names = KestrelApp::Names();
        FakeScript script;
        auto audio = std::make_unique<FakeAudioDevice>(script, probe);
        audio->devices = {Device("Desk", 2, 2, {44100, 48000}, true),
                          Device("Interface", 2, 4, {44100, 48000, 96000}, false)};
        fake = audio.get();
        host->SetAudio(std::move(audio));
        host->settings.audio.driver = "fake";
        settingsFile = fs::temp_directory_path() / ("heron-window-" + std::to_string(::getpid()) + ".ini");
        fs::remove(settingsFile);
        ASSERT_TRUE(host->OpenAudioStream(0, 0, 44100, 256));
    }
    void TearDown() override {
        ui.reset();
        if (host) host->CloseAudioStream();
        host.reset();
        if (x) XCloseDisplay(x);
        fs::remove(settingsFile);
    }

    static AudioDeviceInfo Device(const char* name, unsigned in, unsigned out, std::vector<std::uint32_t> rates,
                                  bool isDefault) {
        AudioDeviceInfo d;
        d.name = name;
        d.inputChannels = in;
        d.outputChannels = out;
        d.sampleRates = std::move(rates);
        d.isDefaultInput = d.isDefaultOutput = isDefault;
        return d;
    }

    DeviceMakers FakeMakers() {
        DeviceMakers m;
        m.drivers = [] { return std::vector<std::string>{"fake"}; };
        return m;
    }

    // Opens the main window with the test's knob as the editor.
    void OpenWindow(bool testEditor = true) {
        if (testEditor)
            app->Plugin().mLayoutFunc = [](kit::IGraphics* g) { g->AttachControl(new TestKnob(kKnob, kMix)); };
        if (!idleAdded) AddPluginIdle(loop, *app);
        idleAdded = true;
        ui = std::make_unique<StandaloneUi>(loop, *host, settingsFile, FakeMakers());
        std::string why;
        ASSERT_TRUE(ui->OpenMainWindow(nullptr, why)) << why;
        win = static_cast<::Window>(ui->Main()->Window().NativeHandle());
        ASSERT_TRUE(PumpUntil([&] { return xp::Viewable(x, win); }));
        Pump(0.1);
    }

    bool PumpUntil(const std::function<bool()>& pred, double seconds = 3.0) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        XSync(x, False);
        while (Clock::now() < end && !loop.QuitRequested()) {
            loop.RunOnce(0.01);
            if (pred()) return true;
        }
        return pred();
    }
    void Pump(double seconds) {
        PumpUntil([] { return false; }, seconds);
    }

    // Screen position of a point of the editor, in design units.
    void EditorToScreen(float ex, float ey, int& sx, int& sy) {
        int ox, oy;
        xp::WindowOrigin(x, win, ox, oy);
        kit::IGraphics& e = ui->Main()->Editor();
        const float s = e.GetTotalScale();
        sx = ox + static_cast<int>(std::lround(ex * s));
        sy = oy + ui->Main()->Bar().GetPixelHeight() + static_cast<int>(std::lround(ey * s));
    }
    void BarToScreen(float bx, float by, int& sx, int& sy) {
        int ox, oy;
        xp::WindowOrigin(x, win, ox, oy);
        const float s = ui->Main()->Bar().GetTotalScale();
        sx = ox + static_cast<int>(std::lround(bx * s));
        sy = oy + static_cast<int>(std::lround(by * s));
    }
    double Mix() { return app->Plugin().GetParam(kMix)->Value(); }

    // Screenshots go to the build folder's screenshots/, for a person to look at.
    void WriteScreenshot(::Window w, const std::string& name) {
        const fs::path folder = BuildFolder() / "screenshots";
        fs::create_directories(folder);
        EXPECT_TRUE(xp::WritePng(xp::CaptureWindow(x, w), (folder / name).string())) << name;
    }

    std::unique_ptr<xp::DisplayLock> displayLock;
    Display* x = nullptr;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    FakeAudioDevice* fake = nullptr;
    KestrelApp* app = nullptr;
    std::unique_ptr<StandaloneHost> host;
    heron::platform::EventLoop loop;
    std::unique_ptr<StandaloneUi> ui;
    ::Window win = 0;
    fs::path settingsFile;
    bool idleAdded = false;
};

TEST_F(ProgramWindow, OpensTitledWithTheMenuBarAboveTheDrawnEditor) {
    OpenWindow();
    EXPECT_EQ(xp::WindowName(x, win), "Cobalt Heron");
    // The desktop entry's StartupWMClass names the window by its class.
    XClassHint cls{};
    ASSERT_NE(XGetClassHint(x, win, &cls), 0);
    EXPECT_STREQ(cls.res_name, "cobalt-heron");
    EXPECT_STREQ(cls.res_class, "Cobalt Heron");
    XFree(cls.res_name);
    XFree(cls.res_class);
    EXPECT_EQ(xp::WindowPid(x, win), ::getpid());
    EXPECT_NE(app->Plugin().GetEditorView(), nullptr) << "the editor is open on the plug-in";
    kit::IGraphics& e = ui->Main()->Editor();
    const int barPx = ui->Main()->Bar().GetPixelHeight();
    int kx, ky;
    EditorToScreen(kKnob.MW() + 30, kKnob.MH() + 30, kx, ky);
    int ox, oy;
    xp::WindowOrigin(x, win, ox, oy);
    // The window's own connection may reach the server after ours: wait for its frame.
    xp::Capture c;
    ASSERT_TRUE(PumpUntil([&] {
        c = xp::CaptureWindow(x, win);
        return c.width > 0 && c.At(kx - ox, ky - oy) == 0xc8beaau;
    }));
    ASSERT_EQ(c.width, e.GetPixelWidth());
    ASSERT_EQ(c.height, barPx + e.GetPixelHeight());
    // The bar's colour at its far end, the knob's face at its centre, read back from the server.
    EXPECT_EQ(c.At(c.width - 2, 2), 0x1e1f22u);
    // The menu's titles are drawn: more than the bar's one colour under "File".
    EXPECT_GT(xp::DistinctColours(c, 0, 0, static_cast<int>(80 * e.GetDrawScale()), barPx), 3u);
}

TEST_F(ProgramWindow, ClicksTheWheelAndTypedTextChangeTheParameter) {
    OpenWindow();
    auto setMix = [&](double v) {
        const ParamChange change[] = {{kMix, v}};
        app->Plugin().ApplyParamChanges(change);
    };
    setMix(0.2);
    int kx, ky;
    EditorToScreen(kKnob.MW(), kKnob.MH(), kx, ky);
    // A double click puts the knob back to its default.
    xp::DoubleClickAt(x, kx, ky);
    ASSERT_TRUE(PumpUntil([&] { return Mix() == 0.45; })) << Mix();
    // Two notches up.
    xp::ClickAt(x, kx, ky, 4);
    xp::ClickAt(x, kx, ky, 4);
    ASSERT_TRUE(PumpUntil([&] { return std::abs(Mix() - 0.47) < 1e-9; })) << Mix();
    // A drag up by 40 pixels.
    const double before = Mix();
    xp::MovePointer(x, kx, ky + 100);  // away, so the press below is no double click
    Pump(0.45);
    xp::MovePointer(x, kx, ky);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XSync(x, False);
    Pump(0.05);
    for (int i = 1; i <= 4; ++i) {
        xp::MovePointer(x, kx, ky - 10 * i);
        Pump(0.02);
    }
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(PumpUntil([&] { return Mix() > before + 0.01; })) << Mix();
    // A right press opens the value prompt; typed digits and Enter set the value.
    xp::MovePointer(x, kx, ky);
    Pump(0.05);
    xp::ClickAt(x, kx, ky, 3);
    ASSERT_TRUE(PumpUntil([&] { return ui->Main()->Editor().IsTextEntryOpen(); }));
    for (int i = 0; i < 12; ++i) xp::PressKey(x, XK_BackSpace);
    for (KeySym k : {XK_0, XK_period, XK_2, XK_5}) xp::PressKey(x, k);
    xp::PressKey(x, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return !ui->Main()->Editor().IsTextEntryOpen(); }));
    EXPECT_NEAR(Mix(), 0.25, 1e-9);
    // The prompt opens with its text selected, so typing replaces it; Ctrl+A selects it again.
    xp::ClickAt(x, kx, ky, 3);
    ASSERT_TRUE(PumpUntil([&] { return ui->Main()->Editor().IsTextEntryOpen(); }));
    for (KeySym k : {XK_0, XK_period, XK_1}) xp::PressKey(x, k);
    xp::PressKey(x, XK_a, true);
    ASSERT_TRUE(PumpUntil([&] { return ui->Main()->Editor().IsTextEntrySelected(); }));
    for (KeySym k : {XK_0, XK_period, XK_3}) xp::PressKey(x, k);
    ASSERT_TRUE(PumpUntil([&] { return ui->Main()->Editor().GetTextEntryText() == "0.3"; }))
        << ui->Main()->Editor().GetTextEntryText();
    xp::PressKey(x, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return !ui->Main()->Editor().IsTextEntryOpen(); }));
    EXPECT_NEAR(Mix(), 0.3, 1e-9);
}

TEST_F(ProgramWindow, FileQuitCtrlQAndTheCloseButtonAllTakeTheQuitPath) {
    for (const char* way : {"File > Quit", "Ctrl+Q", "close button"}) {
        SCOPED_TRACE(way);
        loop.ResetQuit();
        OpenWindow();
        int bx, by;
        if (std::string(way) == "File > Quit") {
            BarToScreen(40, kMenuBarHeight / 2.f, bx, by);
            xp::ClickAt(x, bx, by);
            ASSERT_TRUE(PumpUntil([&] { return ui->Main() && ui->Main()->Editor().IsPopupMenuOpen(); }));
            const kit::IRECT quit = ui->Main()->Editor().GetPopupMenuItemBounds(MainWindow::kQuit);
            int qx, qy;
            EditorToScreen(quit.MW(), quit.MH(), qx, qy);
            xp::ClickAt(x, qx, qy);
        } else if (std::string(way) == "Ctrl+Q") {
            EditorToScreen(600, 500, bx, by);
            xp::MovePointer(x, bx, by);
            xp::PressKey(x, XK_q, true);
        } else {
            xp::RequestClose(x, win);
        }
        ASSERT_TRUE(PumpUntil([&] { return loop.QuitRequested(); }));
        EXPECT_TRUE(ui->QuitRequested());
        EXPECT_EQ(ui->Main(), nullptr) << "the window is closed before the loop ends";
        EXPECT_EQ(app->Plugin().GetEditorView(), nullptr) << "the editor was closed";
        XSync(x, False);
        EXPECT_FALSE(xp::Viewable(x, win));
        ui.reset();
    }
}

TEST_F(ProgramWindow, TheIdleRunsWithTheWindowOpen) {
    OpenWindow();
    ASSERT_TRUE(app->Plugin().PressMomentary(kPerfLoopRec));
    ASSERT_TRUE(PumpUntil([&] { return app->Plugin().GetParam(kPerfLoopRec)->Value() == 0.0; }));
}

TEST_F(ProgramWindow, AHiddenMainWindowTicksNoFramesAndShowsWhatChangedOnceSeenAgain) {
    OpenWindow();
    MainWindow& main = *ui->Main();
    int ticks = 0;
    main.DetachFrom(loop);
    main.onFrameTick = [&] { ++ticks; };
    main.AttachTo(loop);
    ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }));
    Pump(0.1);
    const xp::Capture before = xp::CaptureWindow(x, win);

    XUnmapWindow(x, win);
    ASSERT_TRUE(PumpUntil([&] { return !main.Window().Viewable(); }));
    ticks = 0;
    // With the frame timer running, each of these rounds would end in a frame tick.
    for (int i = 0; i < 20; ++i) loop.RunOnce(0.02);
    EXPECT_EQ(ticks, 0);

    // The knob moves while nobody can see it.
    const double moved = app->Plugin().GetParam(kMix)->GetNormalized() < 0.5 ? 1.0 : 0.0;
    app->Plugin().GetParam(kMix)->SetNormalized(moved);
    main.Editor().OnParamValueFromDelegate(kMix, moved);
    XMapWindow(x, win);
    ASSERT_TRUE(PumpUntil([&] { return main.Window().Viewable() && ticks > 0; }))
        << main.Window().Viewable() << " " << ticks << " " << xp::Viewable(x, win);
    EXPECT_TRUE(PumpUntil([&] { return xp::CaptureWindow(x, win).rgb != before.rgb; }));
}

TEST_F(ProgramWindow, PreferencesChooseDevicesAndRatesOkReopensCancelRestores) {
    OpenWindow();
    // File > Preferences... by the pointer.
    int bx, by;
    BarToScreen(40, kMenuBarHeight / 2.f, bx, by);
    xp::ClickAt(x, bx, by);
    ASSERT_TRUE(PumpUntil([&] { return ui->Main()->Editor().IsPopupMenuOpen(); }));
    const kit::IRECT item = ui->Main()->Editor().GetPopupMenuItemBounds(MainWindow::kPreferences);
    int px, py;
    EditorToScreen(item.MW(), item.MH(), px, py);
    xp::ClickAt(x, px, py);
    ASSERT_TRUE(PumpUntil([&] { return ui->PrefsDialog() != nullptr; }));
    PreferencesDialog& dialog = *ui->PrefsDialog();
    const ::Window dw = static_cast<::Window>(dialog.Window().NativeHandle());
    ASSERT_TRUE(PumpUntil([&] { return xp::Viewable(x, dw); }));

    auto box = [&](const char* name) { return static_cast<ChoiceBox*>(dialog.Find(name)); };
    EXPECT_EQ(box("output")->Choices(), (std::vector<std::string>{"Default device", "Desk", "Interface"}));
    EXPECT_EQ(box("channel")->Choices().size(), 17u);
    EXPECT_TRUE(box("channel")->IsDisabled()) << "no MIDI input: its channel would change nothing";
    EXPECT_EQ(dialog.Find("in1"), nullptr);

    // The output device through its menu, by the pointer: the list drops below the field.
    int ox, oy;
    xp::WindowOrigin(x, dw, ox, oy);
    const kit::IRECT field = box("output")->GetRECT();
    const float s = dialog.Surface().GetTotalScale();
    xp::ClickAt(x, ox + static_cast<int>(field.MW() * s), oy + static_cast<int>(field.MH() * s));
    ASSERT_TRUE(PumpUntil([&] { return dialog.Surface().IsPopupMenuOpen(); }));
    Pump(0.1);
    WriteScreenshot(dw, "preferences-menu.png");
    const kit::IRECT row = dialog.Surface().GetPopupMenuItemBounds(2);
    xp::ClickAt(x, ox + static_cast<int>(row.MW() * s), oy + static_cast<int>(row.MH() * s));
    ASSERT_TRUE(PumpUntil([&] { return box("output")->SelectedText() == "Interface"; }));
    // The rates follow the chosen device.
    EXPECT_EQ(box("rate")->Choices(), (std::vector<std::string>{"44100 Hz", "48000 Hz", "96000 Hz"}));
    box("rate")->Choose(2);
    box("buffer")->Choose(3);  // 256 frames
    Pump(0.1);
    WriteScreenshot(dw, "preferences.png");

    const int opensBefore = probe->openAttempts.load();
    auto press = [&](const char* name) {
        const kit::IRECT r = dialog.Find(name)->GetRECT();
        xp::ClickAt(x, ox + static_cast<int>(r.MW() * s), oy + static_cast<int>(r.MH() * s));
    };
    press("apply");
    ASSERT_TRUE(PumpUntil([&] { return host->SampleRate() == 96000; }));
    EXPECT_GT(probe->openAttempts.load(), opensBefore);
    EXPECT_EQ(host->BufferFrames(), 256u);
    EXPECT_NE(dialog.StatusText().find("Playing through fake: Interface"), std::string::npos) << dialog.StatusText();
    EXPECT_NE(ReadAll(settingsFile).find("outdev=Interface"), std::string::npos);

    // Cancel after an applied change: back to the settings the dialog opened with, written back.
    press("cancel");
    ASSERT_TRUE(PumpUntil([&] { return ui->PrefsDialog() == nullptr; }));
    EXPECT_EQ(host->SampleRate(), 44100);
    EXPECT_EQ(host->BufferFrames(), 512u);
    const std::string restored = ReadAll(settingsFile);
    EXPECT_NE(restored.find("outdev=\n"), std::string::npos) << restored;
    EXPECT_NE(restored.find("sr=44100"), std::string::npos) << restored;
    EXPECT_TRUE(fake->IsStreamRunning());

    // OK applies the changed choice and ends the dialog; the file holds it.
    ui->OpenPreferences();
    ASSERT_NE(ui->PrefsDialog(), nullptr);
    PreferencesDialog& again = *ui->PrefsDialog();
    static_cast<ChoiceBox*>(again.Find("rate"))->Choose(1);   // 48000 Hz on the default device
    static_cast<ChoiceBox*>(again.Find("input"))->Choose(2);  // "Interface"
    const kit::IRECT ok = again.Find("ok")->GetRECT();
    const ::Window aw = static_cast<::Window>(again.Window().NativeHandle());
    ASSERT_TRUE(PumpUntil([&] { return xp::Viewable(x, aw); }));
    xp::WindowOrigin(x, aw, ox, oy);
    xp::ClickAt(x, ox + static_cast<int>(ok.MW() * s), oy + static_cast<int>(ok.MH() * s));
    ASSERT_TRUE(PumpUntil([&] { return ui->PrefsDialog() == nullptr; }));
    EXPECT_EQ(host->SampleRate(), 48000);
    const std::string saved = ReadAll(settingsFile);
    EXPECT_NE(saved.find("sr=48000"), std::string::npos) << saved;
    EXPECT_NE(saved.find("indev=Interface"), std::string::npos) << saved;
    // The channel keys are kept as they were: the dialog never offers them.
    EXPECT_NE(saved.find("in1=1"), std::string::npos) << saved;
}

// The fixture's stream runs at 256 frames where the settings ask for 512: the dialog shows what runs,
// with the request beside it, and choosing the running size makes the note go.
TEST_F(ProgramWindow, PreferencesShowTheRunningBufferSizeAndTheRequestBesideIt) {
    OpenWindow();
    ui->OpenPreferences();
    ASSERT_NE(ui->PrefsDialog(), nullptr);
    PreferencesDialog& dialog = *ui->PrefsDialog();
    const ::Window dw = static_cast<::Window>(dialog.Window().NativeHandle());
    ASSERT_TRUE(PumpUntil([&] { return xp::Viewable(x, dw); }));
    auto box = [&](const char* name) { return static_cast<ChoiceBox*>(dialog.Find(name)); };
    auto note = [&](const char* name) { return static_cast<TextLabel*>(dialog.Find(name))->GetText(); };
    EXPECT_EQ(box("buffer")->SelectedText(), "256 frames");
    EXPECT_EQ(note("buffer-note"), "requested 512 frames");
    EXPECT_EQ(box("rate")->SelectedText(), "44100 Hz");
    EXPECT_EQ(note("rate-note"), "");
    Pump(0.1);
    WriteScreenshot(dw, "preferences-running.png");
    // The note is drawn: dim text where it stands, right of the narrowed field.
    const kit::IRECT r = dialog.Find("buffer-note")->GetRECT();
    const float s = dialog.Surface().GetTotalScale();
    const xp::Capture c = xp::CaptureWindow(x, dw);
    int ink = 0;
    for (int py = static_cast<int>(r.T * s); py < static_cast<int>(r.B * s); ++py)
        for (int px = static_cast<int>(r.L * s); px < static_cast<int>(r.R * s); ++px)
            if (((c.At(px, py) >> 8) & 0xff) > 100) ++ink;
    EXPECT_GT(ink, 20);

    box("buffer")->Choose(3);  // 256 frames, now asked for
    EXPECT_EQ(note("buffer-note"), "");
    EXPECT_EQ(box("buffer")->SelectedText(), "256 frames");
}

// The preferences by the keyboard alone: Tab walks the fields, Space opens a list in which Down and Enter
// choose, Down steps a field, Shift+Tab goes back, and Enter away from a button is OK.
TEST_F(ProgramWindow, PreferencesWorkByTheKeyboardAlone) {
    OpenWindow();
    ui->OpenPreferences();
    ASSERT_NE(ui->PrefsDialog(), nullptr);
    PreferencesDialog& dialog = *ui->PrefsDialog();
    const ::Window dw = static_cast<::Window>(dialog.Window().NativeHandle());
    ASSERT_TRUE(PumpUntil([&] { return xp::Viewable(x, dw); }));
    XSetInputFocus(x, dw, RevertToParent, CurrentTime);
    auto box = [&](const char* name) { return static_cast<ChoiceBox*>(dialog.Find(name)); };
    auto focused = [&] { return static_cast<kit::IControl*>(dialog.Focus().Focused()); };

    for (int i = 0; i < 3; ++i) xp::PressKey(x, XK_Tab);  // driver, input, output
    ASSERT_TRUE(PumpUntil([&] { return focused() == box("output"); }));
    xp::PressKey(x, XK_space);
    ASSERT_TRUE(PumpUntil([&] { return dialog.Surface().IsPopupMenuOpen(); }));
    xp::PressKey(x, XK_Down);  // "Default device"
    xp::PressKey(x, XK_Down);  // "Desk"
    xp::PressKey(x, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return box("output")->SelectedText() == "Desk"; }));
    EXPECT_NE(ui->PrefsDialog(), nullptr) << "Enter in the open list chose an entry, not OK";
    xp::PressKey(x, XK_Tab);
    xp::PressKey(x, XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return box("rate")->SelectedText() == "48000 Hz"; }));
    EXPECT_EQ(focused(), box("rate"));
    Pump(0.1);
    WriteScreenshot(dw, "preferences-focus.png");
    // The ring in the window's pixels: the accent colour 3 units above the focused field's top edge.
    const float s = dialog.Surface().GetTotalScale();
    const kit::IRECT rate = box("rate")->GetRECT();
    const kit::IColor accent = AppColors::Accent();
    const std::uint32_t want = static_cast<std::uint32_t>(accent.R << 16 | accent.G << 8 | accent.B);
    auto ringAbove = [&](const kit::IRECT& r) {
        const xp::Capture c = xp::CaptureWindow(x, dw);
        return (c.At(static_cast<int>(r.MW() * s), static_cast<int>((r.T - 3.f) * s)) & 0xffffff) == want;
    };
    EXPECT_TRUE(ringAbove(rate));
    EXPECT_FALSE(ringAbove(box("output")->GetRECT()));

    xp::PressKey(x, XK_Tab, false, true);
    ASSERT_TRUE(PumpUntil([&] { return focused() == box("output"); }));
    xp::PressKey(x, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return ui->PrefsDialog() == nullptr; }));
    EXPECT_EQ(host->SampleRate(), 48000);
    const std::string saved = ReadAll(settingsFile);
    EXPECT_NE(saved.find("outdev=Desk"), std::string::npos) << saved;
    EXPECT_NE(saved.find("sr=48000"), std::string::npos) << saved;
}

TEST_F(ProgramWindow, HelpAboutShowsTheProgramInAWindowOfItsOwn) {
    OpenWindow();
    ui->Main()->OpenMenu(MainWindow::Menu::Help);
    Pump(0.05);
    const kit::IRECT about = ui->Main()->Editor().GetPopupMenuItemBounds(MainWindow::kAbout);
    int ax, ay;
    EditorToScreen(about.MW(), about.MH(), ax, ay);
    xp::ClickAt(x, ax, ay);
    ASSERT_TRUE(PumpUntil([&] { return ui->About() != nullptr; }));
    const ::Window w = xp::FindWindow(x, "About Cobalt Heron", ::getpid());
    ASSERT_TRUE(PumpUntil([&] { return xp::FindWindow(x, "About Cobalt Heron", ::getpid()) != 0; }));
    (void)w;
    xp::PressKey(x, XK_Escape);
    Pump(0.05);
    xp::RequestClose(x, xp::FindWindow(x, "About Cobalt Heron", ::getpid()));
    ASSERT_TRUE(PumpUntil([&] { return ui->About() == nullptr; }));
}

// On a 1024 x 600 screen the panel is drawn at about 0.49; the menu bar, the menus it opens and the
// editor's own menus stay at the screen's scale, inside the window.
TEST_F(ProgramWindow, OnASmallScreenTheMenuBarAndMenusKeepTheScreensScale) {
    Kestrel& plug = app->Plugin();
    plug.mMakeGraphicsFunc = [&plug] { return kit::MakeGraphics(plug, kCanvasWidth, kCanvasHeight, 60, 0.49f); };
    OpenWindow(false);  // the program's own editor
    kit::IGraphics& e = ui->Main()->Editor();
    kit::IGraphics& bar = ui->Main()->Bar();
    ASSERT_FLOAT_EQ(e.GetDrawScale(), 0.49f);
    const float screen = e.GetScreenScale();
    EXPECT_FLOAT_EQ(bar.GetTotalScale(), screen) << "the bar is not drawn at the panel's scale";
    EXPECT_EQ(bar.GetPixelHeight(), static_cast<int>(std::ceil(kMenuBarHeight * screen)));
    EXPECT_NEAR(bar.GetPixelWidth(), e.GetPixelWidth(), 1) << "the bar spans the editor";

    int bx, by;
    BarToScreen(40, kMenuBarHeight / 2.f, bx, by);
    xp::ClickAt(x, bx, by);
    ASSERT_TRUE(PumpUntil([&] { return e.IsPopupMenuOpen(); }));
    EXPECT_NEAR(e.GetPopupMenuRowHeight() * e.GetTotalScale(), 28.f * screen, 1e-3);
    EXPECT_TRUE(e.GetBounds().Contains(e.GetPopupMenuBounds()));
    ASSERT_NE(bar.GetControl(0), nullptr);
    const kit::IRECT file = bar.GetControl(0)->GetRECT();  // "File", the bar's first control
    EXPECT_NEAR(e.GetPopupMenuBounds().L * e.GetTotalScale(), file.L * bar.GetTotalScale(), 1.5)
        << "the menu drops from under its title";
    Pump(0.1);
    WriteScreenshot(win, "small-screen-file-menu.png");
    xp::PressKey(x, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return !e.IsPopupMenuOpen(); }));

    int px, py;
    EditorToScreen(768, 53, px, py);  // the preset drop-down
    xp::ClickAt(x, px, py);
    ASSERT_TRUE(PumpUntil([&] { return e.IsPopupMenuOpen(); }));
    EXPECT_NEAR(e.GetPopupMenuRowHeight() * e.GetTotalScale(), 28.f * screen, 1e-3);
    EXPECT_TRUE(e.GetBounds().Contains(e.GetPopupMenuBounds()));
    Pump(0.1);
    WriteScreenshot(win, "small-screen-preset-menu.png");
    xp::PressKey(x, XK_Escape);
    Pump(0.05);
}

// The reading of an atom-list or window property of a window, empty when it has none.
std::vector<unsigned long> WindowProperty(Display* d, ::Window w, const char* name, Atom type) {
    std::vector<unsigned long> values;
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
        XFree(data);
    }
    return values;
}

// Preferences, About and a notice belong to the main window: transient for it, modal, centred over it; while one
// is open a press in the main window reaches no control there.
TEST_F(ProgramWindow, DialogsAreModalForTheMainWindowAndCentredOverIt) {
    OpenWindow();
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<kit::IPlatformWindow*()> window;
    } dialogs[] = {
        {"Preferences", [&] { ui->OpenPreferences(); },
         [&]() -> kit::IPlatformWindow* { return ui->PrefsDialog() ? &ui->PrefsDialog()->Window() : nullptr; }},
        {"About", [&] { ui->OpenAbout(); },
         [&]() -> kit::IPlatformWindow* { return ui->About() ? &ui->About()->Window() : nullptr; }},
        {"Notice", [&] { ui->ShowNotice("Cobalt Heron: no sound", "No audio device could be opened.\nTry another."); },
         [&]() -> kit::IPlatformWindow* { return ui->Notice() ? &ui->Notice()->Window() : nullptr; }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        d.open();
        ASSERT_NE(d.window(), nullptr);
        const ::Window dw = static_cast<::Window>(d.window()->NativeHandle());
        ASSERT_TRUE(PumpUntil([&] { return xp::Viewable(x, dw); }));
        EXPECT_EQ(WindowProperty(x, dw, "WM_TRANSIENT_FOR", XA_WINDOW), std::vector<unsigned long>{win});
        EXPECT_EQ(WindowProperty(x, dw, "_NET_WM_STATE", XA_ATOM),
                  std::vector<unsigned long>{XInternAtom(x, "_NET_WM_STATE_MODAL", False)});
        EXPECT_EQ(WindowProperty(x, dw, "_NET_WM_WINDOW_TYPE", XA_ATOM),
                  std::vector<unsigned long>{XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False)});
        XWindowAttributes mainAttrs{}, dialogAttrs{};
        ASSERT_TRUE(XGetWindowAttributes(x, win, &mainAttrs));
        ASSERT_TRUE(XGetWindowAttributes(x, dw, &dialogAttrs));
        int mx, my, dx, dy;
        xp::WindowOrigin(x, win, mx, my);
        xp::WindowOrigin(x, dw, dx, dy);
        EXPECT_NEAR(dx + dialogAttrs.width / 2.0, mx + mainAttrs.width / 2.0, 1.0);
        EXPECT_NEAR(dy + dialogAttrs.height / 2.0, my + mainAttrs.height / 2.0, 1.0);

        // A press on the main window's knob, outside the dialog, changes nothing there.
        const ParamChange change[] = {{kMix, 0.2}};
        app->Plugin().ApplyParamChanges(change);
        int kx, ky;
        EditorToScreen(kKnob.MW(), kKnob.MH(), kx, ky);
        ASSERT_FALSE(kx >= dx && kx < dx + dialogAttrs.width && ky >= dy && ky < dy + dialogAttrs.height);
        xp::ClickAt(x, kx, ky, 4);  // a wheel notch up, which a knob takes at once
        Pump(0.2);
        EXPECT_EQ(Mix(), 0.2);
        xp::PressKey(x, XK_q, true);  // nor does Ctrl+Q reach the main window's accelerators
        Pump(0.1);
        EXPECT_FALSE(ui->QuitRequested());

        xp::RequestClose(x, dw);
        ASSERT_TRUE(PumpUntil([&] { return d.window() == nullptr; }));
        xp::ClickAt(x, kx, ky, 4);  // the dialog gone, the main window takes input again
        EXPECT_TRUE(PumpUntil([&] { return Mix() > 0.2; })) << Mix();
    }
}

// The no-sound notice's way out is a button: pressing it closes the notice and opens the preferences,
// where a device can be chosen at once.
TEST_F(ProgramWindow, ANoticesActionButtonClosesItAndRunsTheAction) {
    OpenWindow();
    ui->ShowNotice("Cobalt Heron: no sound",
                   "No audio device could be opened; the program runs without sound.\nChoose a device in File > "
                   "Preferences... (it plays at once, without a restart).",
                   {"Preferences...", [&] { ui->OpenPreferences(); }});
    ASSERT_NE(ui->Notice(), nullptr);
    NoticeBox& notice = *ui->Notice();
    ASSERT_NE(notice.ActionButton(), nullptr);
    const ::Window nw = static_cast<::Window>(notice.Window().NativeHandle());
    ASSERT_TRUE(PumpUntil([&] { return xp::Viewable(x, nw); }));
    Pump(0.1);
    WriteScreenshot(nw, "notice-no-sound.png");
    int ox, oy;
    xp::WindowOrigin(x, nw, ox, oy);
    const kit::IRECT b = notice.ActionButton()->GetRECT();
    const float s = notice.Surface().GetTotalScale();
    xp::ClickAt(x, ox + static_cast<int>(b.MW() * s), oy + static_cast<int>(b.MH() * s));
    ASSERT_TRUE(PumpUntil([&] { return ui->Notice() == nullptr && ui->PrefsDialog() != nullptr; }));
    const ::Window dw = static_cast<::Window>(ui->PrefsDialog()->Window().NativeHandle());
    EXPECT_TRUE(PumpUntil([&] { return xp::Viewable(x, dw); }));
}

TEST_F(ProgramWindow, ScreenshotsOfTheMainWindowOnEachPage) {
    OpenWindow(false);  // the program's own editor
    const struct {
        int page;
        const char* name;
    } pages[] = {{PageMain, "main"}, {PagePerform, "perform"}, {PageAdvanced, "advanced"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        app->Plugin().SetRequestedPage(p.page);
        Pump(0.3);
        WriteScreenshot(win, std::string("main-window-") + p.name + ".png");
    }
    const xp::Capture c = xp::CaptureWindow(x, win);
    EXPECT_EQ(c.width, ui->Main()->Editor().GetPixelWidth());
}

}  // namespace
}  // namespace kit::app
