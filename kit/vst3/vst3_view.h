#pragma once
#include <atomic>
#include <memory>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace kit {

class IGraphics;
class IPlatformWindow;
class IPlugVST3;

#if SMTG_OS_LINUX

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
class Vst3View final : public Steinberg::IPlugView,
                       public Steinberg::IPlugViewContentScaleSupport,
                       public Steinberg::Linux::IEventHandler,
                       public Steinberg::Linux::ITimerHandler {
public:
    static constexpr Steinberg::Linux::TimerInterval kFrameIntervalMs = 16;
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
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport: the host's scale of the screen (device pixels per logical pixel).
    // kResultTrue for a factor taken (clamped as above), kInvalidArgument for one refused.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // IEventHandler, ITimerHandler: the host's run loop calls these on its thread.
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void PLUGIN_API onTimer() override;

    bool IsAttached() const { return window_ != nullptr; }
    // For tests: the surface while attached (null otherwise) and the editor window's X11 id (0 when none).
    IGraphics* GetGraphics() const { return graphics_.get(); }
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
    Steinberg::Linux::IRunLoop* FindRunLoop() const;  // one reference, or null
    Steinberg::ViewRect CurrentRect() const;
    // The screen scale the surface gets for the host's factor: that factor, lowered where the surface
    // would exceed kMaxSurfacePixels.
    float SurfaceScale() const;
    void Tick();

    std::atomic<Steinberg::int32> refCount_{1};
    IPlugVST3& effect_;
    Steinberg::IPlugFrame* frame_ = nullptr;         // one reference held
    Steinberg::Linux::IRunLoop* runLoop_ = nullptr;  // one reference held while attached
    bool fdRegistered_ = false, timerRegistered_ = false;
    std::unique_ptr<IGraphics> graphics_;
    std::unique_ptr<IPlatformWindow> window_;
    bool editorOpen_ = false;
    float hostScale_ = 0.f;  // 0 until the host sets one
    bool inTick_ = false;    // a frame runs: a re-entrant removed() from the host waits for its end
    bool removeAfterTick_ = false;
};

#else

// The editor's Windows window is not built yet. Until it is, a Windows build offers no editor view: Create
// answers null, so createView("editor") gives none, as for a plug-in without an editor, and no view is ever
// attached (so the wrapper never has one to detach). vst3_view.cpp, the Linux view, is left out of the build.
class Vst3View final {
public:
    static Steinberg::IPlugView* Create(IPlugVST3&) { return nullptr; }
    void Detach() {}
    Steinberg::uint32 addRef() { return 1; }
    Steinberg::uint32 release() { return 1; }
};

#endif

}  // namespace kit
