/*
 * Builds the standalone program's top-level windows and ties them to the event loop: the main
 * window holding the editor (with a drawn menu bar outside Windows), and small dialogs such as the
 * About box and notices. AttachWindow gives a window a descriptor watch for its events, a frame
 * timer that runs only while the window is viewable, and a slow poll that runs only while it is
 * hidden. DetachWindow undoes exactly what the returned LoopAttachment records. Window icons are
 * embedded PNGs decoded through cairo into straight-alpha ARGB. Menu picks, native commands and
 * Ctrl+Q all end in the same Actions callbacks, and dialogs report their end by posting onClosed
 * to the loop.
 */
#include "kit/app/main_window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kit/app/app_resources.h"
#include "kit/graphics/resources.h"

namespace kit::app {
namespace {

// Cursor over an in-memory PNG for cairo's stream reader: data and size fix the bytes, and pos
// advances as cairo reads them.
struct PngReader {
    const unsigned char* data;
    std::size_t size, pos = 0;
};

// Hands cairo the next length bytes. pos never exceeds size, so size - pos cannot wrap. A request
// past the end fails the decode instead of reading beyond the buffer: size 100, pos 96, length 8
// returns CAIRO_STATUS_READ_ERROR.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->size - r->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Fills icon with one 32-bit ARGB word per pixel, rows packed without cairo's stride padding.
// Returns false when cairo cannot decode the PNG or the image has no pixels; the caller then
// discards icon.
bool DecodeIcon(const kit::EmbeddedResource& res, kit::IWindowIcon& icon) {
    PngReader reader{res.data, res.size};
    // On failure cairo returns an error surface rather than null, so its status is checked here
    // and it is destroyed on every path below.
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    bool ok = false;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        // Painting onto a fresh ARGB32 surface brings any PNG format cairo produced into the one
        // layout that the loop below reads.
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                           cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Flushed so that cairo's pending drawing is in the pixel memory before it is read
        // directly.
        cairo_surface_flush(argb);
        icon.width = cairo_image_surface_get_width(argb);
        icon.height = cairo_image_surface_get_height(argb);
        const int stride = cairo_image_surface_get_stride(argb);
        const unsigned char* px = cairo_image_surface_get_data(argb);
        icon.argb.resize(static_cast<std::size_t>(icon.width) * icon.height);
        for (int y = 0; y < icon.height; ++y) {
            // Rows are stride bytes apart, and stride may exceed width * 4. Input rows are
            // therefore addressed by stride, while the output is packed by width. Each word is
            // native-endian with alpha in the top byte.
            const auto* row = reinterpret_cast<const std::uint32_t*>(px + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < icon.width; ++x) {
                // Cairo keeps premultiplied alpha; the window system wants it straight.
                const std::uint32_t p = row[x], a = p >> 24;
                std::uint32_t out = 0;
                // A fully transparent pixel stays all zero, which also keeps a zero alpha out of
                // the division.
                if (a > 0) {
                    // Undoes premultiplication with rounding: a channel of 64 at alpha 128 becomes
                    // (64*255 + 64) / 128 = 128. The clamp at 255 covers a channel stored above
                    // its alpha.
                    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
                    out = (a << 24) | (un((p >> 16) & 0xff) << 16) | (un((p >> 8) & 0xff) << 8) | un(p & 0xff);
                }
                icon.argb[static_cast<std::size_t>(y) * icon.width + x] = out;
            }
        }
        // Success needs a non-empty image; a decoded 0 x 0 surface still counts as a failure.
        ok = icon.width > 0 && icon.height > 0;
        cairo_surface_destroy(argb);
    }
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

// Tries each named embedded image in turn. One that is missing or fails to decode is skipped, so
// the list holds anywhere from none to both.
std::vector<kit::IWindowIcon> ProgramIcons() {
    std::vector<kit::IWindowIcon> icons;
    for (const char* name : {"icon-64.png", "icon-256.png"}) {
        const kit::EmbeddedResource* res = kit::FindResource(name);
        kit::IWindowIcon icon;
        if (res && DecodeIcon(*res, icon)) icons.push_back(std::move(icon));
    }
    return icons;
}

// names.command becomes the instance name beside the program name. The display, owner and modality
// are left for each caller to set.
kit::IWindowOptions ProgramWindowOptions(const ProgramNames& names, const std::string& title) {
    kit::IWindowOptions options;
    options.title = title;
    options.icons = ProgramIcons();
    options.programName = names.name;
    options.instanceName = names.command;
    return options;
}

// A zero in any LoopAttachment field means that piece was not made, and DetachWindow relies on
// this. A window with its own frame timer gets neither a frame timer nor a hidden poll, and no
// viewability hook.
LoopAttachment AttachWindow(heron::platform::EventLoop& loop, kit::IPlatformWindow& window, int fps,
                            std::function<void()> onTick) {
    LoopAttachment a;
    a.window = &window;
    kit::IPlatformWindow* w = &window;
    // A window without a descriptor (Win32) gets its events through the loop's wait itself.
    if (window.ConnectionFd() >= 0) a.fdWatch = loop.AddFd(window.ConnectionFd(), [w] { w->ProcessPendingEvents(); });
    // A window that ticks its own frames (Win32) stops them itself while hidden.
    if (window.OwnFrameTimer()) return a;
    // fps is clamped to 1..240, so the period lies between 1 s and about 4.2 ms; 60 fps gives 1/60
    // s, about 16.7 ms. onTick, when set, runs before the window's own frame.
    const int timer = loop.AddTimer(1.0 / std::clamp(fps, 1, 240), [w, onTick = std::move(onTick)] {
        if (onTick) onTick();
        w->TickFrame();
    });
    a.frameTimer = timer;
    // The window learns it is seen again from its events, which the descriptor watch hands it. An event
    // that a round trip of some other call (raising the window, say) already read off the connection
    // leaves the descriptor quiet, though, and only the frame used to pick it up: while hidden, a rare
    // poll does.
    const int poll = a.hiddenPoll = loop.AddTimer(kHiddenEventPollSeconds, [w] { w->ProcessPendingEvents(); });
    // Exactly one of the two timers runs: the frame timer while the window is viewable, the poll
    // while it is not. The hook captures the loop by reference, so the loop must outlive the
    // attachment; DetachWindow ends that by clearing the hook.
    auto follow = [&loop, w, timer, poll] {
        const bool seen = w->Viewable();
        loop.PauseTimer(timer, !seen);
        loop.PauseTimer(poll, seen);
    };
    window.onViewableChanged = follow;
    // Run once now, so the timers start in the state matching the window's current visibility
    // instead of both running.
    follow();
    return a;
}

void DetachWindow(heron::platform::EventLoop& loop, const LoopAttachment& attachment) {
    // The viewability hook is set only when a frame timer exists, so it is cleared only then, and
    // before the timers it pauses are removed.
    if (attachment.window && attachment.frameTimer) attachment.window->onViewableChanged = nullptr;
    if (attachment.fdWatch) loop.RemoveFd(attachment.fdWatch);
    if (attachment.frameTimer) loop.RemoveTimer(attachment.frameTimer);
    if (attachment.hiddenPoll) loop.RemoveTimer(attachment.hiddenPoll);
}

// The order of the items fixes the indices that Answer tests: Preferences 0, separator 1, Quit 2,
// and About 0 in Help. The Ctrl+Q hint is spaced into the label text itself.
MainWindow::MainWindow(Actions actions) : mActions(std::move(actions)) {
    mFileMenu.AddItem("Preferences...");
    mFileMenu.AddSeparator();
    mFileMenu.AddItem("Quit                Ctrl+Q");
    mHelpMenu.AddItem("About");
}

// error is filled by window creation. When creation fails, null is returned before the editor
// opens, and the destructor then skips CloseEditor because mEditorOpen is still false.
std::unique_ptr<MainWindow> MainWindow::Open(kit::IEditorDelegate& delegate, int editorWidth, int editorHeight,
                                             const ProgramNames& names, Actions actions, std::string& error,
                                             const char* display) {
    std::unique_ptr<MainWindow> w(new MainWindow(std::move(actions)));
    kit::IGraphics* made = delegate.mMakeGraphicsFunc ? delegate.mMakeGraphicsFunc() : nullptr;
    // A hook that returns null also falls back to the plain surface; sizes below 1 are raised to
    // 1.
    if (!made) made = kit::MakeGraphics(delegate, std::max(1, editorWidth), std::max(1, editorHeight), 60, 1.f);
    w->mEditor.reset(made);

    // Every callback below captures this raw pointer. The destructor clears the window's callbacks
    // before the window goes.
    MainWindow* self = w.get();
    kit::IWindowOptions options = ProgramWindowOptions(names, names.name);
    options.display = display;
#ifdef _WIN32
    // Windows has a menu bar of its own: the program's menu and accelerator resources. The plug-in asks
    // for the window's icon when its editor opens (its icon group of the program's resources).
    options.menuResource = HERON_RES_MENU;
    options.acceleratorResource = HERON_RES_ACCELERATORS;
    w->mWindow = kit::IPlatformWindow::Create({w->mEditor.get()}, options, error);
    if (!w->mWindow) return nullptr;
    w->mWindow->onCommand = [self](int command) { self->OnCommand(command); };
#else
    // The bar spans the editor but is drawn at the screen's scale (draw scale 1), like the menus it
    // opens: a panel shrunk to fit a small screen keeps a readable menu bar.
    const int barWidth = std::max(1, static_cast<int>(std::ceil(w->mEditor->Width() * w->mEditor->GetDrawScale())));
    w->mBar = std::make_unique<kit::IGraphics>(delegate, barWidth, kMenuBarHeight, w->mEditor->FPS(), 1.f);
    w->mBar->SetBackgroundColor(AppColors::Bar());
    const float h = static_cast<float>(kMenuBarHeight);
    // Titles sit at fixed bar positions, File at index 0 and Help at 1; OpenMenu picks its title
    // by that order.
    w->mTitles[0] = static_cast<MenuBarTitle*>(w->mBar->AttachControl(
        new MenuBarTitle(kit::IRECT(6, 0, 76, h), "File", [self](const kit::IRECT&) { self->OpenMenu(Menu::File); })));
    w->mTitles[1] = static_cast<MenuBarTitle*>(w->mBar->AttachControl(new MenuBarTitle(
        kit::IRECT(76, 0, 146, h), "Help", [self](const kit::IRECT&) { self->OpenMenu(Menu::Help); })));
    // The bar comes first and the editor second, matching the menu above the editor.
    w->mWindow = kit::IPlatformWindow::Create({w->mBar.get(), w->mEditor.get()}, options, error);
    if (!w->mWindow) return nullptr;
#endif
    // The editor opens in its window (not yet shown), so that the plug-in's OnUIOpen finds the window.
    w->mEditor->OpenEditor();
    w->mEditorOpen = true;
    // OpenMenu does nothing until the anchor exists.
    w->mAnchor = static_cast<MenuAnchor*>(w->mEditor->AttachControl(new MenuAnchor()));
    w->mWindow->onKey = [self](const kit::IWindowKey& key) { return self->OnKey(key); };
    // The close request, Quit and Ctrl+Q all lead to the same quit action, and only when it is
    // set.
    w->mWindow->onCloseRequest = [self] {
        if (self->mActions.quit) self->mActions.quit();
    };
    w->mWindow->onEndSession = [self] {
        if (self->mActions.endSession) self->mActions.endSession();
    };
    // Destroyed by someone else (another program): the program quits as if it were closed.
    w->mWindow->onDestroyed = [self] {
        if (self->mActions.quit) self->mActions.quit();
    };
    w->mWindow->Show();
    return w;
}

// Callbacks are cleared first, so nothing the window does while being torn down reaches this
// object. The editor closes while its window still exists, and the window goes before the surfaces
// it shows.
MainWindow::~MainWindow() {
    if (mWindow) {
        mWindow->onKey = nullptr;
        mWindow->onCloseRequest = nullptr;
        mWindow->onCommand = nullptr;
        mWindow->onDestroyed = nullptr;
        mWindow->onEndSession = nullptr;
        mWindow->interceptInput = nullptr;
    }
    if (mEditor && mEditorOpen) mEditor->CloseEditor();
    mWindow.reset();
    mBar.reset();
    mEditor.reset();
}

// Repeated calls do nothing, so a second attach cannot add duplicate watches and timers or lose
// the first attachment. onFrameTick is copied here, so setting it later has no effect.
void MainWindow::AttachTo(heron::platform::EventLoop& loop) {
    if (mAttached) return;
    mAttachment = AttachWindow(loop, *mWindow, mEditor->FPS(), onFrameTick);
    mAttached = true;
}

void MainWindow::DetachFrom(heron::platform::EventLoop& loop) {
    if (!mAttached) return;
    DetachWindow(loop, mAttachment);
    mAttached = false;
}

// Marks only the chosen title open, then shows that title's menu from the anchor. Before the
// editor is open there is no anchor, and nothing happens.
void MainWindow::OpenMenu(Menu menu) {
    if (!mAnchor) return;
    MenuBarTitle* title = mTitles[menu == Menu::File ? 0 : 1];
    for (MenuBarTitle* t : mTitles) t->SetOpen(t == title);
    // The menu drops from under its title into the top of the editor, whose design units are the bar's
    // divided by the editor's draw scale.
    const kit::IRECT at = title->GetRECT();
    // At draw scale 2, the Help title spanning 76..146 in the bar maps to 38..73 in the editor.
    // The rectangle has zero height at the editor's top, so the menu drops from there.
    const float toEditor = 1.f / mEditor->GetDrawScale();
    mAnchor->Show(menu == Menu::File ? mFileMenu : mHelpMenu, kit::IRECT(at.L * toEditor, 0, at.R * toEditor, 0),
                  [this, menu](int index) { Answer(menu, index); });
}

// Every title closes whatever was picked. Any other index, such as the separator's, runs nothing.
void MainWindow::Answer(Menu menu, int index) {
    for (MenuBarTitle* t : mTitles) t->SetOpen(false);
    if (menu == Menu::File && index == kPreferences && mActions.preferences) mActions.preferences();
    if (menu == Menu::File && index == kQuit && mActions.quit) mActions.quit();
    if (menu == Menu::Help && index == kAbout && mActions.about) mActions.about();
}

// Ctrl+Q without Alt quits and reports the key as handled. Every other key returns false.
bool MainWindow::OnKey(const kit::IWindowKey& key) {
    if (key.ctrl && !key.alt && key.letter == 'q') {
        if (mActions.quit) mActions.quit();
        return true;
    }
    return false;
}

// Maps the Windows menu and accelerator commands onto the same Actions the drawn menu uses;
// unknown commands are ignored.
void MainWindow::OnCommand(int command) {
    switch (command) {
        case HERON_CMD_PREFERENCES:
            if (mActions.preferences) mActions.preferences();
            break;
        case HERON_CMD_QUIT:
            if (mActions.quit) mActions.quit();
            break;
        case HERON_CMD_ABOUT:
            if (mActions.about) mActions.about();
            break;
        default: break;
    }
}

}  // namespace kit::app

namespace kit::app {

// Detaches first so that no timer or descriptor callback runs against a window being destroyed,
// then clears its callbacks, and destroys the window before the surface it shows. mWindow is null
// when Show failed, and nothing was attached then.
SmallDialog::~SmallDialog() {
    if (mWindow) {
        DetachWindow(mLoop, mAttachment);
        mWindow->onCloseRequest = nullptr;
        mWindow->onKey = nullptr;
        mWindow->onDestroyed = nullptr;
    }
    mWindow.reset();
    mSurface.reset();
}

// Also makes the focus ring, whose Enter and Escape actions both end the dialog. It must come
// before AddFocus and Show, which use the ring.
kit::IGraphics& SmallDialog::MakeSurface(kit::IEditorDelegate& delegate, int width, int height) {
    mSurface = std::make_unique<kit::IGraphics>(delegate, width, height, 60, 1.f);
    mSurface->SetBackgroundColor(AppColors::Background());
    mFocusRing = std::make_unique<FocusRing>(*mSurface, FocusRing::Actions{[this] { End(); }, [this] { End(); }});
    return *mSurface;
}

// A nonzero owner makes the window modal. Keys go to the focus ring, and the attachment runs
// without an onTick.
bool SmallDialog::Show(const ProgramNames& names, const std::string& title, const char* display, std::uintptr_t owner,
                       std::string& error) {
    kit::IWindowOptions options = ProgramWindowOptions(names, title);
    options.display = display;
    options.owner = owner;
    options.modal = owner != 0;
    mWindow = kit::IPlatformWindow::Create({mSurface.get()}, options, error);
    if (!mWindow) return false;
    mWindow->onCloseRequest = [this] { End(); };
    mWindow->onDestroyed = [this] { End(); };
    mWindow->onKey = [this](const kit::IWindowKey& key) { return mFocusRing->OnKey(key); };
    mAttachment = AttachWindow(mLoop, *mWindow, mSurface->FPS());
    mWindow->Show();
    return true;
}

// Guarded so that the several ways of closing post onClosed only once. onClosed is posted rather
// than called, since the owner may destroy the dialog in it while this dialog's handler is still
// running.
void SmallDialog::End() {
    if (mEnded) return;
    mEnded = true;
    if (mOnClosed) mLoop.Post(mOnClosed);
}

// then is posted after onClosed, so it runs once the dialog has ended; an already ended dialog
// runs neither.
void SmallDialog::EndThen(std::function<void()> then) {
    if (mEnded) return;
    End();
    if (then) mLoop.Post(std::move(then));
}

// Without a plug-in delegate the box shows names.name and leaves the version and maker lines
// empty. On Windows the box is taller to fit the driver's trademark line, which moves the OK
// button from 148 down to 174.
std::unique_ptr<AboutBox> AboutBox::Open(kit::IEditorDelegate& delegate, const ProgramNames& names,
                                         heron::platform::EventLoop& loop, std::function<void()> onClosed,
                                         std::string& error, const char* display, std::uintptr_t owner) {
    std::unique_ptr<AboutBox> box(new AboutBox(loop, std::move(onClosed)));
#ifdef _WIN32
    // The program plays through ASIO drivers here, and the ASIO SDK's terms ask for its trademark line.
    constexpr int kWidth = 440, kHeight = 226;
    const std::string kAsioLine = "ASIO is a trademark and software of Steinberg Media Technologies GmbH";
#else
    constexpr int kWidth = 380, kHeight = 200;
    const std::string kAsioLine;
#endif
    kit::IGraphics& g = box->MakeSurface(delegate, kWidth, kHeight);
    const float right = kWidth - 20.f;
    std::string name = names.name, version, maker;
    if (const auto* plug = dynamic_cast<const kit::IPluginBase*>(&delegate)) {
        name = plug->GetPluginName();
        version = "Version " + plug->GetPluginVersionStr();
        maker = plug->GetMfrName();
    }
    g.AttachControl(new TextLabel(kit::IRECT(20, 22, right, 56), name, kit::IText(24.f, AppColors::Text())));
    g.AttachControl(new TextLabel(kit::IRECT(20, 60, right, 82), version, kit::IText(15.f, AppColors::DimText())));
    g.AttachControl(new TextLabel(kit::IRECT(20, 84, right, 106), maker, kit::IText(15.f, AppColors::DimText())));
    g.AttachControl(
        new TextLabel(kit::IRECT(20, 108, right, 130), names.description, kit::IText(13.f, AppColors::Accent())));
    float buttonTop = 148;
    if (!kAsioLine.empty()) {
        g.AttachControl(
            new TextLabel(kit::IRECT(20, 136, right, 156), kAsioLine, kit::IText(11.f, AppColors::DimText())));
        buttonTop = 174;
    }
    AboutBox* self = box.get();
    box->AddFocus(static_cast<FocusableControl*>(g.AttachControl(new PushButton(
        kit::IRECT(kWidth / 2.f - 50, buttonTop, kWidth / 2.f + 50, buttonTop + 32), "OK", [self] { self->End(); },
        true))));
    if (!box->Show(names, "About " + name, display, owner, error)) return nullptr;
    return box;
}

// Splits text at each '\n'. A trailing '\n' adds no empty line, and empty text gives no lines at
// all. For example, "a\nbc\n" gives "a" and "bc", with longest 2.
std::unique_ptr<NoticeBox> NoticeBox::Open(kit::IEditorDelegate& delegate, const ProgramNames& names,
                                           heron::platform::EventLoop& loop, const std::string& title,
                                           const std::string& text, std::function<void()> onClosed, std::string& error,
                                           const char* display, std::uintptr_t owner, NoticeAction action) {
    std::vector<std::string> lines;
    std::size_t longest = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        longest = std::max(longest, end - at);
        at = end + 1;
    }
    // Sized to the text: about 7 units a character at 13 units, within what any screen shows.
    constexpr float kLine = 18.f, kMargin = 20.f, kButtonHeight = 32.f;
    // A 60-character line gives 60*7 + 40 = 460. Short text still gets 380, and a line beyond 122
    // characters keeps the box at 900 and is cut.
    const float width = std::clamp(static_cast<float>(longest) * 7.f + 2 * kMargin, 380.f, 900.f);
    const float textHeight = static_cast<float>(lines.size()) * kLine;
    // Two lines give 20 + 36 + 16 + 32 + 20 = 124 units.
    const float height = kMargin + textHeight + 16.f + kButtonHeight + kMargin;

    std::unique_ptr<NoticeBox> box(new NoticeBox(loop, std::move(onClosed)));
    kit::IGraphics& g = box->MakeSurface(delegate, static_cast<int>(width), static_cast<int>(height));
    const kit::IText style(13.f, AppColors::Text(), nullptr, kit::EAlign::Near);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float top = kMargin + static_cast<float>(i) * kLine;
        g.AttachControl(new TextLabel(kit::IRECT(kMargin, top, width - kMargin, top + kLine), lines[i], style));
    }
    NoticeBox* self = box.get();
    const float buttonTop = kMargin + textHeight + 16.f;
    // With an action the buttons stand at the right, the action left of OK; alone, OK is centred.
    const bool withAction = !action.label.empty();
    // At width 460, OK spans 340..440 beside an action and 180..280 alone.
    const float okLeft = withAction ? width - kMargin - 100 : width / 2 - 50;
    if (withAction) {
        // A 14-character label gives 14*8 + 24 = 136, raised to 140. The button ends 12 units left
        // of OK.
        const float actionWidth = std::max(140.f, static_cast<float>(action.label.size()) * 8.f + 24.f);
        box->mActionButton = static_cast<FocusableControl*>(g.AttachControl(
            new PushButton(kit::IRECT(okLeft - 12 - actionWidth, buttonTop, okLeft - 12, buttonTop + kButtonHeight),
                           action.label, [self, run = std::move(action.run)] { self->EndThen(run); })));
        // Added before OK, so Tab reaches the action first.
        box->AddFocus(box->mActionButton);
    }
    box->AddFocus(static_cast<FocusableControl*>(g.AttachControl(new PushButton(
        kit::IRECT(okLeft, buttonTop, okLeft + 100, buttonTop + kButtonHeight), "OK", [self] { self->End(); }, true))));
    if (!box->Show(names, title, display, owner, error)) return nullptr;
    return box;
}

}  // namespace kit::app
