#pragma once
// The standalone program's main window: the editor at its fitted scale, with the program's menu above
// it. Windows shows the program's own menu resource as the window's menu bar (with its accelerator
// table: Ctrl+Q, Ctrl+,). X11 has no native menu bar, so the kit draws one: a thin bar of the editor's width holding
// "File" (Preferences..., Quit) and "Help" (About); a title drops its menu into the top of the editor,
// drawn by the editor's surface like any popup menu. Ctrl+Q quits from anywhere in the window, the same
// way as Quit and the window's close button. The window's title is the program's name and its icon the
// program's icon.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/app/app_controls.h"
#include "kit/app/program_names.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/window/platform_window.h"
#include "platform/event_loop.h"

namespace kit::app {

// Design height of the menu bar; it is drawn at the screen's scale (draw scale 1), not the editor's.
inline constexpr int kMenuBarHeight = 34;

// Attaches a window to a loop: its events when its connection is readable, and its frames at fps while
// it can be seen. While it cannot (minimised, covered) the frame timer is paused, so a hidden window
// costs the thread almost nothing; it resumes, with a frame at once, when the window is seen again. onTick, if
// given, runs before each frame the loop ticks. Returns what Detach needs.
// Seconds between two looks for events of a hidden window (see AttachWindow).
inline constexpr double kHiddenEventPollSeconds = 0.5;
struct LoopAttachment {
    kit::IPlatformWindow* window = nullptr;
    int fdWatch = 0, frameTimer = 0, hiddenPoll = 0;
};
LoopAttachment AttachWindow(heron::platform::EventLoop& loop, kit::IPlatformWindow& window, int fps,
                            std::function<void()> onTick = nullptr);
void DetachWindow(heron::platform::EventLoop& loop, const LoopAttachment& attachment);

// The program's icon from the embedded images, at every size there is.
std::vector<kit::IWindowIcon> ProgramIcons();
// What each top-level window of the program starts from: its title, the program's icons and names.
kit::IWindowOptions ProgramWindowOptions(const ProgramNames& names, const std::string& title);

class MainWindow {
public:
    struct Actions {
        std::function<void()> preferences, quit, about;
        // Windows' log-off or shut-down: the whole shutdown, before the handler returns.
        std::function<void()> endSession;
    };
    enum class Menu { File, Help };
    // The items of each menu, by index.
    enum FileItem { kPreferences = 0, kFileSeparator = 1, kQuit = 2 };
    enum HelpItem { kAbout = 0 };

    // Makes the editor's surface (the delegate's make-graphics hook; a delegate without one gets a plain
    // surface of editorWidth x editorHeight at scale 1), opens the editor on it and shows both in a new
    // top-level window; the editor opens (OnUIOpen) once its window exists, before it is shown. Null
    // with error set when there is no display or the window cannot be made; the editor is then not opened.
    static std::unique_ptr<MainWindow> Open(kit::IEditorDelegate& delegate, int editorWidth, int editorHeight,
                                            const ProgramNames& names, Actions actions, std::string& error,
                                            const char* display = nullptr);
    // Closes the editor (the delegate hears OnUIClose), then destroys the window and the surfaces.
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void AttachTo(heron::platform::EventLoop& loop);
    void DetachFrom(heron::platform::EventLoop& loop);
    void Raise() { mWindow->Raise(); }

    kit::IGraphics& Editor() { return *mEditor; }
    // The drawn menu bar (X11 only; Windows has its native one).
    kit::IGraphics& Bar() { return *mBar; }
    kit::IPlatformWindow& Window() { return *mWindow; }
    // Runs before each frame the loop ticks (tests count them). Set before AttachTo.
    std::function<void()> onFrameTick;
    // Opens a menu as a press on its title does.
    void OpenMenu(Menu menu);

private:
    explicit MainWindow(Actions actions);
    bool OnKey(const kit::IWindowKey& key);
    void OnCommand(int command);
    void Answer(Menu menu, int index);

    Actions mActions;
    std::unique_ptr<kit::IGraphics> mEditor, mBar;
    std::unique_ptr<kit::IPlatformWindow> mWindow;
    bool mEditorOpen = false;
    MenuAnchor* mAnchor = nullptr;
    MenuBarTitle* mTitles[2] = {nullptr, nullptr};
    kit::IPopupMenu mFileMenu, mHelpMenu;
    LoopAttachment mAttachment;
    bool mAttached = false;
};

}  // namespace kit::app

namespace kit::app {

// A small window of the program's own over the main window: one surface, closed by its OK button, Enter,
// Escape, the close button or its destruction from outside; onClosed is posted to the loop once. Tab
// moves the keyboard focus over the controls given to AddFocus.
class SmallDialog {
public:
    virtual ~SmallDialog();
    SmallDialog(const SmallDialog&) = delete;
    SmallDialog& operator=(const SmallDialog&) = delete;
    void Raise() { mWindow->Raise(); }
    kit::IGraphics& Surface() { return *mSurface; }
    kit::IPlatformWindow& Window() { return *mWindow; }
    FocusRing& Focus() { return *mFocusRing; }

protected:
    SmallDialog(heron::platform::EventLoop& loop, std::function<void()> onClosed)
        : mLoop(loop), mOnClosed(std::move(onClosed)) {}
    // The surface, before its controls are attached.
    kit::IGraphics& MakeSurface(kit::IEditorDelegate& delegate, int width, int height);
    // Shows the surface in a window; owner: the main window's native handle (0 for none), which the
    // dialog is then modal for and centred over. False, with error set, when no window can be made.
    bool Show(const ProgramNames& names, const std::string& title, const char* display, std::uintptr_t owner,
              std::string& error);
    void End();
    // Ends the dialog, then runs then on the loop after onClosed.
    void EndThen(std::function<void()> then);
    // Puts a control of the surface into the keyboard's focus order (after those put there before).
    void AddFocus(FocusableControl* c) { mFocusRing->Add(c); }

private:
    heron::platform::EventLoop& mLoop;
    std::function<void()> mOnClosed;
    std::unique_ptr<kit::IGraphics> mSurface;
    std::unique_ptr<kit::IPlatformWindow> mWindow;
    LoopAttachment mAttachment;
    bool mEnded = false;
    // Enter and Escape both close the box.
    std::unique_ptr<FocusRing> mFocusRing;
};

// Help > About: the program's name, version and maker, and its description (names.name stands in for a
// delegate that is no plug-in).
class AboutBox : public SmallDialog {
public:
    static std::unique_ptr<AboutBox> Open(kit::IEditorDelegate& delegate, const ProgramNames& names,
                                          heron::platform::EventLoop& loop, std::function<void()> onClosed,
                                          std::string& error, const char* display = nullptr, std::uintptr_t owner = 0);

private:
    using SmallDialog::SmallDialog;
};

// A button of a notice beside its OK, for the way out that the notice names ("Preferences..."): it
// closes the notice, then runs.
struct NoticeAction {
    std::string label;
    std::function<void()> run;
};

// A message the user must see once, where a program started from the desktop has no console to print
// it to: the lines of text, an OK button and, if given, an action's button left of it. It never blocks:
// the loop, the sound and the other windows go on while it is open.
class NoticeBox : public SmallDialog {
public:
    // text: lines separated by '\n'; a line too long for the box is cut at its end. action: none when its
    // label is empty.
    static std::unique_ptr<NoticeBox> Open(kit::IEditorDelegate& delegate, const ProgramNames& names,
                                           heron::platform::EventLoop& loop, const std::string& title,
                                           const std::string& text, std::function<void()> onClosed, std::string& error,
                                           const char* display = nullptr, std::uintptr_t owner = 0,
                                           NoticeAction action = {});
    // The action's button, null without one (tests press it).
    FocusableControl* ActionButton() const { return mActionButton; }

private:
    using SmallDialog::SmallDialog;
    FocusableControl* mActionButton = nullptr;
};

}  // namespace kit::app
