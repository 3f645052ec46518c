#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "kit/core/idle_timer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace kit {

class IGraphics;
class IPlatformWindow;
class IPlugVST3;

// The SDK's interfaces declare no destructor, in the COM manner: an object is destroyed by its own
// release(), never deleted through an interface pointer, and its own destructor is private. So
// -Wnon-virtual-dtor's complaint about the interfaces' public destructors does not apply here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The editor of one instance inside a Linux host's window ("X11EmbedWindowID" only).
//
// attached() makes the drawing surface through the plug-in's make-graphics hook, builds the editor on it
// (layout hook, OnUIOpen) and shows it in an X11 window that is a child of the host's window. The window
// never has a thread of its own: the view registers an event handler on the X connection and a timer of
// about 16 ms with the host's run loop (Steinberg::Linux::IRunLoop, asked of the frame, else of the host
// context), so every editor call runs on the host's user-interface thread. While the view is attached the
// same timer runs the plug-in's 20 ms idle task, and the wrapper's idle thread is stopped: the idle's
// edits and the controls never race. removed() undoes all of it and hands the idle back to that thread.
//
// Without a run loop there is nothing to draw from, and attached() refuses. No exception leaves any
// call, handler or timer; a second attached() and removed() without attached() are refused, and so is a
// parent that is not a live InputOutput window (kInvalidArgument), leaving nothing behind.
//
// Rectangles from the host (checkSizeConstraint, onSize) are read in 64 bits; one that cannot be a size
// (inverted, a side or a corner beyond int32) is refused with kInvalidArgument and left as it was.
//
// Windows ("HWND" only): the same editor in a Win32 child window (WS_CHILD, WS_CLIPCHILDREN) of the
// host's window. Everything runs on the thread that attached the view, from that thread's message loop
// (the host's): the window's procedure (input), the frame timer (a SetTimer of the window, or the
// window's own) and, apart from the view, the instance's 20 ms idle task on its message-only window.
// The view wraps the window's procedure so that each message runs inside the plug-in's lock and the host
// calls it raised are delivered after it; a removed() that the host makes from inside such a message
// waits for its end. The scale is the host's (setContentScaleFactor) or else, as the window finds it, the
// DPI of the host's window's monitor. A parent destroyed before removed() leaves a view that draws
// nothing and whose removed() only cleans up.
class Vst3View final : public Steinberg::IPlugView,
                       public Steinberg::IPlugViewContentScaleSupport
#if SMTG_OS_LINUX
    ,
                       public Steinberg::Linux::IEventHandler,
                       public Steinberg::Linux::ITimerHandler
#endif
{
public:
#if SMTG_OS_LINUX
    static constexpr Steinberg::Linux::TimerInterval kFrameIntervalMs = 16;
    // While nobody can see the window its frames do nothing; the timer then only runs the idle task (and
    // the window's look at its parent), at the idle's own period.
    static constexpr Steinberg::Linux::TimerInterval kHiddenIntervalMs =
        static_cast<Steinberg::Linux::TimerInterval>(IdleTimer::kPeriodSeconds * 1000.0 + 0.5);
    static inline const Steinberg::FIDString kPlatformType = Steinberg::kPlatformTypeX11EmbedWindowID;
#else
    static constexpr unsigned kFrameIntervalMs = 16;
    static inline const Steinberg::FIDString kPlatformType = Steinberg::kPlatformTypeHWND;
#endif
    // The host's content scale is taken within these bounds (a factor outside them is clamped; NaN, an
    // infinity and factors of 0 or less are refused), and the surface it makes holds at most as many
    // pixels as a 4K screen: every frame of a larger one would stall the host's user-interface thread.
    static constexpr float kMinContentScale = 0.5f, kMaxContentScale = 4.f;
    static constexpr double kMaxSurfacePixels = 3840.0 * 2160.0;

    // A view of `effect`'s editor, holding a reference to the effect; null when the plug-in has no editor
    // or memory runs out.
    static Vst3View* Create(IPlugVST3& effect);

    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
#if SMTG_OS_LINUX
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
#else
    // The wheel at the pointer, when the pointer is over the view.
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    // Keys the host took from its message loop: to the open text entry or popup menu, if any; kResultFalse
    // (the host's to use) otherwise.
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
#endif
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport: the host's scale of the screen (device pixels per logical pixel).
    // kResultTrue for a factor taken (clamped as above), kInvalidArgument for one refused.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

#if SMTG_OS_LINUX
    // IEventHandler, ITimerHandler: the host's run loop calls these on its thread.
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void PLUGIN_API onTimer() override;
#else
    // The frame timer, on the view's thread.
    void PLUGIN_API onTimer();
#endif

    bool IsAttached() const { return mWindow != nullptr; }
    // For tests: the surface while attached (null otherwise) and the editor window's X11 id (0 when none).
    IGraphics* GetGraphics() const { return mGraphics.get(); }
    unsigned long GetWindowId() const;

    // The wrapper's terminate() with the view open: everything removed() does.
    void Detach();

private:
    explicit Vst3View(IPlugVST3& effect);
    ~Vst3View();

    Steinberg::tresult Attach(void* parent);
    // Makes the surface when there is none; false when the plug-in cannot.
    bool EnsureGraphics();
    void TearDown();
#if SMTG_OS_LINUX
    Steinberg::Linux::IRunLoop* FindRunLoop() const;  // one reference, or null
#else
    friend struct Win32ViewHooks;
    // Ends the frame timer and gives the window its own procedure back; nothing for a window that is gone.
    void ReleaseWindowHooks();
    // One message of the wrapped editor window (an HWND), passed to its own procedure `original`.
    std::intptr_t WrappedMessage(std::intptr_t original, std::uintptr_t window, unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam);
#endif
    Steinberg::ViewRect CurrentRect() const;
    // The host sizes its frame by the size it was told last (getSize, checkSizeConstraint, resizeView).
    void NoteToldSize(const Steinberg::ViewRect& rect);
    // After attached: tells the host the surface's size when it differs from the size the host was told
    // last (or, when it was told none, from `before`, the size before the window was made). The scale may
    // have changed in between: the host's own, given after getSize, or the one the window took from its
    // monitor. Never under the plug-in's lock: the host answers with onSize on this thread.
    void TellSizeAfterAttach(const Steinberg::ViewRect& before);
    // The screen scale the surface gets for the host's factor: that factor, lowered where the surface
    // would exceed kMaxSurfacePixels.
    float SurfaceScale() const;
    void Tick();
    // Sets the timer's period for whether the window can be seen (Linux).
    void FollowViewable();

    std::atomic<Steinberg::int32> mRefCount{1};
    IPlugVST3& mEffect;
    Steinberg::IPlugFrame* mFrame = nullptr;  // one reference held
#if SMTG_OS_LINUX
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;  // one reference held while attached
    bool mFdRegistered = false, mTimerRegistered = false;
    bool mTimerHidden = false;  // the timer runs at kHiddenIntervalMs
#else
    std::uintptr_t mHwnd = 0;       // the editor window while attached (an HWND)
    std::intptr_t mWindowProc = 0;  // the window's own procedure while ours wraps it, else 0
    bool mFrameTimer = false;       // our SetTimer on the window is in force
#endif
    std::unique_ptr<IGraphics> mGraphics;
    std::unique_ptr<IPlatformWindow> mWindow;
    bool mEditorOpen = false;
    float mHostScale = 0.f;  // 0 until the host sets one
    Steinberg::ViewRect mToldSize;
    bool mToldAnySize = false;
    bool mInTick = false;  // a frame or window message runs: a re-entrant removed() waits for its end
    bool mRemoveAfterTick = false;
};
#pragma GCC diagnostic pop

}  // namespace kit
