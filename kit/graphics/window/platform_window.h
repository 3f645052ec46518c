#pragma once
// A window of the desktop that shows drawing surfaces (IGraphics) and feeds them the window system's
// input. Platform-neutral: the X11 form lives in x11_window.cpp, the Win32 form in win32_window.cpp.
//
// The window shows its surfaces ("panes") stacked top to bottom, each at its own pixel size (design size
// x draw scale x screen scale), and routes each input event to the pane under the pointer (to the pane
// that took the press while a button is held). It never owns a run loop: its owner waits on
// ConnectionFd, calls ProcessPendingEvents when it is readable and TickFrame at the panes' frame rate,
// all on one thread (the user-interface thread). A host that runs its own loop (a VST3 host's run loop)
// drives it the same way.
//
// The Win32 form has no descriptor: the thread's message queue carries its events, which the loop's
// wait (platform/event_wait) dispatches to the window procedure, and it runs its own frame timer
// (SetTimer), so frames go on while Windows runs a modal loop of its own (a menu, a window drag);
// OwnFrameTimer says so and its owner adds no frame timer of its own. Its TickFrame frames only (it never
// pumps the thread's messages, which in a host are the host's), and it skips frames while minimised or
// hidden.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/igraphics_structs.h"

namespace kit {

class IGraphics;

// A key as the window saw it, before any surface: for accelerators (Ctrl+Q).
struct IWindowKey {
    EVirtualKey vk{};  // EVirtualKey::None for keys the kit has no name for
    // The text the key types through the input method; empty for none. Windows delivers text apart from
    // its keys, so there only Space has it here.
    std::string utf8;
    char letter = 0;  // the key's lower-case ASCII letter or digit whatever the modifiers, 0 for others
    bool shift = false, ctrl = false, alt = false;
};

struct IWindowIcon {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // width x height pixels, 0xAARRGGBB, not premultiplied
};

struct IWindowOptions {
    std::string title;
    // The native parent window (an X11 Window id, an HWND) to embed into; 0 for a top-level window. In X11
    // the child speaks the client side of XEmbed and still works in a host that only gives it a parent.
    std::uintptr_t parent = 0;
    std::vector<IWindowIcon> icons;
    // X11 display name; null for $DISPLAY.
    const char* display = nullptr;
    // Multiplies every pane's pixel scale by the desktop's (Xft.dpi / 96; the monitor's DPI / 96 on
    // Windows) when true.
    bool applyScreenScale = true;
    // Windows only, top-level windows only; 0 for none. Resources of the program's module (the .exe):
    // the menu bar (its items reach onCommand) and the accelerator table (its commands reach onCommand).
    // The icon is the plug-in's to ask for when its editor opens (IEditorView::SetTopLevelIcon).
    int menuResource = 0;
    int acceleratorResource = 0;
    // The window that owns a dialog (an HWND; an X11 Window id): the dialog stays above it (X11: transient
    // for it), opens centred over it and, while open, keeps the owner from taking input (Windows). 0 for none.
    std::uintptr_t owner = 0;
    // With owner: asks the window manager to treat the window as modal for its owner (X11).
    bool modal = false;
    // The program's name, at the head of what the window reports on the debug channel; for X11 top-level
    // windows also the class of their WM_CLASS hint (a desktop entry's StartupWMClass matches it), with
    // instanceName as its instance name. No hint while programName is empty.
    std::string programName;
    std::string instanceName;
};

// Create's error when options.parent is not a live window that can hold a drawn child (X11: an id that
// names no window, a destroyed window, a pixmap, a GC, an InputOnly window). Nothing is left behind.
inline constexpr const char* kBadParentError = "the parent is not a live window";

class IPlatformWindow {
public:
    // A window showing panes (top to bottom), not yet shown. The panes stay the caller's and must outlive
    // the window. Null, with error set, when the window system cannot be reached or refuses the window.
    static std::unique_ptr<IPlatformWindow> Create(const std::vector<IGraphics*>& panes, const IWindowOptions& options,
                                                   std::string& error);

    virtual ~IPlatformWindow() = default;

    virtual void Show() = 0;
    // Brings the window to the front and asks for the keyboard focus.
    virtual void Raise() = 0;
    virtual std::uintptr_t NativeHandle() const = 0;

    // The descriptor to wait on for events (the X connection), -1 where there is none to wait on.
    virtual int ConnectionFd() const = 0;
    // Handles every event queued so far. Never blocks; no exception leaves it.
    virtual void ProcessPendingEvents() = 0;
    // One frame: ProcessPendingEvents, then each pane's Frame; presents what was painted. True when
    // something was presented. No exception leaves it.
    virtual bool TickFrame() = 0;
    // The connection to the window system broke (the X server went away): the window does nothing any
    // more, and onConnectionLost has been called once.
    virtual bool ConnectionLost() const = 0;
    // The window was destroyed from outside (its parent went away).
    virtual bool Destroyed() const = 0;

    // Window-system errors seen on this window's connection and ignored (a window gone, a bad drawable).
    virtual int IgnoredErrors() const = 0;
    // True when the window ticks its own frames (the Win32 form's SetTimer); its owner then adds no
    // frame timer. TickFrame may still be called.
    virtual bool OwnFrameTimer() const { return false; }
    // Someone can see the window: shown, not minimised, not fully covered (X11), and for an embedded
    // window its parent shown. Frames do nothing while it is false, so the owner of a frame timer may
    // stop it until onViewableChanged says the window is seen again.
    virtual bool Viewable() const { return true; }

    // The close button of the window manager (top-level windows only).
    std::function<void()> onCloseRequest;
    // Every key press before a pane sees it; true when the key was used (an accelerator).
    std::function<bool(const IWindowKey&)> onKey;
    std::function<void()> onConnectionLost;
    // The window was destroyed from outside (another client, a parent that went away); Destroyed() is
    // true from then on.
    std::function<void()> onDestroyed;
    // Asked before a button press or a key reaches the window's handlers: true swallows it (a modal
    // dialog of this window takes input meanwhile). Releases and moves always pass, so a drag ends.
    std::function<bool()> interceptInput;
    // Viewable() changed; called from the window's event handling (on the window's thread).
    std::function<void()> onViewableChanged;
    // A command of the native menu or accelerator table (Windows), by its identifier.
    std::function<void(int)> onCommand;
    // Windows: the session ends (log-off, shut-down) and the system ends the process as soon as this
    // returns; whatever must be saved or stopped happens inside it. Top-level windows only.
    std::function<void()> onEndSession;
};

}  // namespace kit
