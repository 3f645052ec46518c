#include "kit/vst3/vst3_view.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "kit/core/iplug_base.h"
#include "kit/graphics/igraphics.h"
#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/ui_timer.h"
#if HERON_VST3_WINDOW
#include "kit/graphics/window/platform_window.h"
#endif

using namespace Steinberg;

namespace kit {
namespace {

bool IsIid(const TUID a, const TUID b) { return FUnknownPrivate::iidEqual(a, b); }

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A host's rectangle as a size, in 64 bits: its sides would overflow int32 arithmetic for extreme
// coordinates. False for a rectangle that cannot be a size: inverted, or a side beyond an int32.
bool SizeOf(const ViewRect& r, std::int64_t& width, std::int64_t& height) {
    width = std::int64_t{r.right} - r.left;
    height = std::int64_t{r.bottom} - r.top;
    constexpr std::int64_t kMax = std::numeric_limits<int32>::max();
    return width >= 0 && height >= 0 && width <= kMax && height <= kMax;
}

}  // namespace

#if !HERON_VST3_WINDOW
// Without a window back-end in the build the view can never be shown.
class IPlatformWindow {
public:
    virtual ~IPlatformWindow() = default;
};
#endif

Vst3View* Vst3View::Create(IPlugVST3& effect) {
#if SMTG_OS_WINDOWS && !HERON_VST3_WINDOW
    // No window back-end in this build: no view, so the host shows its own controls.
    (void)effect;
    return nullptr;
#endif
    try {
        IEditorDelegate* dlg = effect.mPlug->GetEditorDelegate();
        if (!dlg || !dlg->mMakeGraphicsFunc) return nullptr;
        auto* view = new Vst3View(effect);
        // The size is the editor's from the start: hosts ask for it before they make the parent window.
        IPlugVST3::InsidePlug inside(effect);
        if (!view->EnsureGraphics()) {
            view->release();
            return nullptr;
        }
        return view;
    } catch (...) {
        return nullptr;
    }
}

Vst3View::Vst3View(IPlugVST3& effect) : mEffect(effect) { mEffect.addRef(); }

Vst3View::~Vst3View() {
    try {
        TearDown();
        IPlugVST3::InsidePlug inside(mEffect);
        mGraphics.reset();
    } catch (...) {}
    if (mFrame) mFrame->release();
    mEffect.release();
}

tresult PLUGIN_API Vst3View::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (IsIid(iid, FUnknown::iid) || IsIid(iid, IPlugView::iid)) {
        *obj = static_cast<IPlugView*>(this);
    } else if (IsIid(iid, IPlugViewContentScaleSupport::iid)) {
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
#if SMTG_OS_LINUX
    } else if (IsIid(iid, Linux::IEventHandler::iid)) {
        *obj = static_cast<Linux::IEventHandler*>(this);
    } else if (IsIid(iid, Linux::ITimerHandler::iid)) {
        *obj = static_cast<Linux::ITimerHandler*>(this);
#endif
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API Vst3View::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 PLUGIN_API Vst3View::release() {
    const int32 left = mRefCount.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left > 0 ? static_cast<uint32>(left) : 0;
}

tresult PLUGIN_API Vst3View::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

bool Vst3View::EnsureGraphics() {
    if (mGraphics) return true;
    IEditorDelegate* dlg = mEffect.mPlug->GetEditorDelegate();
    if (!dlg || !dlg->mMakeGraphicsFunc) return false;
    mGraphics.reset(dlg->mMakeGraphicsFunc());
    if (!mGraphics) return false;
    if (mHostScale > 0.f) mGraphics->SetScreenScale(SurfaceScale());
    return true;
}

#if SMTG_OS_LINUX
Linux::IRunLoop* Vst3View::FindRunLoop() const {
    void* found = nullptr;
    if (mFrame && mFrame->queryInterface(Linux::IRunLoop::iid, &found) == kResultOk && found)
        return static_cast<Linux::IRunLoop*>(found);
    found = nullptr;
    FUnknown* context = mEffect.mHostContext;
    if (context && context->queryInterface(Linux::IRunLoop::iid, &found) == kResultOk && found)
        return static_cast<Linux::IRunLoop*>(found);
    return nullptr;
}
#endif

tresult PLUGIN_API Vst3View::attached(void* parent, FIDString type) {
    try {
        if (!parent) return kInvalidArgument;
        if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
        if (mWindow || mEditorOpen) return kResultFalse;  // attached twice
        return Attach(parent);
    } catch (...) {
        TearDown();
        return kInternalError;
    }
}

#if SMTG_OS_LINUX
// The Windows form is in vst3_view_win32.cpp.
tresult Vst3View::Attach(void* parent) {
#if HERON_VST3_WINDOW
    mRunLoop = FindRunLoop();
    if (!mRunLoop) return kResultFalse;  // nothing would ever draw
    if (!mEffect.ViewTakesIdle(this)) {
        TearDown();
        return kResultFalse;  // another view of the instance is open
    }
    ViewRect before;
    {
        IPlugVST3::InsidePlug inside(mEffect);
        if (!EnsureGraphics()) {
            TearDown();
            return kResultFalse;
        }
        before = CurrentRect();
        IWindowOptions options;
        options.parent = reinterpret_cast<std::uintptr_t>(parent);
        if (const auto* plug = dynamic_cast<const IPluginBase*>(mEffect.mPlug->GetEditorDelegate()))
            options.programName = plug->GetPluginName();
        // A host that gave its own scale decides it; otherwise the desktop's.
        options.applyScreenScale = mHostScale <= 0.f;
        std::string error;
        mWindow = IPlatformWindow::Create({mGraphics.get()}, options, error);
        if (!mWindow) {
            TearDown();
            return error == kBadParentError ? kInvalidArgument : kResultFalse;
        }
        mGraphics->OpenEditor();
        mEditorOpen = true;
        mWindow->Show();
    }
    if (mRunLoop->registerEventHandler(this, mWindow->ConnectionFd()) != kResultOk ||
        mRunLoop->registerTimer(this, kFrameIntervalMs) != kResultOk) {
        // Register both before flagging: a host may have taken one of them.
        mFdRegistered = mTimerRegistered = true;
        TearDown();
        return kResultFalse;
    }
    mFdRegistered = mTimerRegistered = true;
    mTimerHidden = false;
    TellSizeAfterAttach(before);
    return kResultOk;
#else
    (void)parent;
    return kNotImplemented;
#endif
}
#endif

tresult PLUGIN_API Vst3View::removed() {
    try {
        if (!mWindow && !mEditorOpen) return kResultFalse;  // never attached
        if (mInTick) {
            mRemoveAfterTick = true;
            return kResultOk;
        }
        TearDown();
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

void Vst3View::Detach() {
    try {
        TearDown();
    } catch (...) {}
}

void Vst3View::TearDown() {
#if SMTG_OS_LINUX
    if (mRunLoop) {
        if (mFdRegistered) mRunLoop->unregisterEventHandler(this);
        if (mTimerRegistered) mRunLoop->unregisterTimer(this);
        mRunLoop->release();
        mRunLoop = nullptr;
    }
    mFdRegistered = mTimerRegistered = false;
#else
    ReleaseWindowHooks();
#endif
    {
        IPlugVST3::InsidePlug inside(mEffect);
        // Closing first: the controls cancel their captures and the plug-in releases its gestures while the
        // window still exists; the surface goes with the window, the next attached() makes a new one.
        if (mEditorOpen && mGraphics) mGraphics->CloseEditor();
        mEditorOpen = false;
        mWindow.reset();
        mGraphics.reset();
    }
#if SMTG_OS_WINDOWS
    RetryWindowClassRelease();  // an ExitDll that came while this window lived
#endif
    mEffect.DeliverViewCalls();
    mEffect.ViewReturnsIdle(this);
}

ViewRect Vst3View::CurrentRect() const {
    ViewRect r;
    if (mGraphics) {
        r.right = mGraphics->GetPixelWidth();
        r.bottom = mGraphics->GetPixelHeight();
    }
    return r;
}

void Vst3View::NoteToldSize(const ViewRect& rect) {
    mToldSize = ViewRect(0, 0, rect.getWidth(), rect.getHeight());
    mToldAnySize = true;
}

void Vst3View::TellSizeAfterAttach(const ViewRect& before) {
    ViewRect now;
    {
        IPlugVST3::InsidePlug inside(mEffect);
        now = CurrentRect();
    }
    const ViewRect& told = mToldAnySize ? mToldSize : before;
    if (!mFrame || !mWindow || (now.getWidth() == told.getWidth() && now.getHeight() == told.getHeight())) return;
    NoteToldSize(now);
    mFrame->resizeView(this, &now);
}

tresult PLUGIN_API Vst3View::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    try {
        IPlugVST3::InsidePlug inside(mEffect);
        if (!EnsureGraphics()) return kResultFalse;
        *size = CurrentRect();
        NoteToldSize(*size);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3View::onSize(ViewRect* newSize) {
    // The size is fixed; the host is told the one it can have through checkSizeConstraint.
    std::int64_t w = 0, h = 0;
    if (!newSize || !SizeOf(*newSize, w, h)) return kInvalidArgument;
    return kResultOk;
}

tresult PLUGIN_API Vst3View::checkSizeConstraint(ViewRect* rect) {
    std::int64_t w = 0, h = 0;
    if (!rect || !SizeOf(*rect, w, h)) return kInvalidArgument;
    try {
        IPlugVST3::InsidePlug inside(mEffect);
        if (!EnsureGraphics()) return kResultFalse;
        const ViewRect fixed = CurrentRect();
        // The fixed size at the host's corner; refused, and the rectangle left as it was, where that
        // corner leaves no room for it in int32 coordinates.
        const std::int64_t right = std::int64_t{rect->left} + fixed.right;
        const std::int64_t bottom = std::int64_t{rect->top} + fixed.bottom;
        if (right > std::numeric_limits<int32>::max() || bottom > std::numeric_limits<int32>::max())
            return kInvalidArgument;
        rect->right = static_cast<int32>(right);
        rect->bottom = static_cast<int32>(bottom);
        NoteToldSize(fixed);
        return kResultTrue;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3View::setFrame(IPlugFrame* frame) {
    if (frame) frame->addRef();
    if (mFrame) mFrame->release();
    mFrame = frame;
    return kResultOk;
}

float Vst3View::SurfaceScale() const {
    float scale = mHostScale;
    if (!mGraphics || !(scale > 0.f)) return scale;
    // Device pixels at screen scale 1; the surface grows with the square of the scale.
    const double w = mGraphics->Width() * double(mGraphics->GetDrawScale());
    const double h = mGraphics->Height() * double(mGraphics->GetDrawScale());
    if (!(w > 0.0) || !(h > 0.0)) return scale;
    const auto pixels = [&](float s) { return std::ceil(w * s) * std::ceil(h * s); };
    if (pixels(scale) <= kMaxSurfacePixels) return scale;
    scale = static_cast<float>(std::sqrt(kMaxSurfacePixels / (w * h)));
    // The pixel sides round up: step down until the rounded surface fits too.
    for (int i = 0; i < 64 && pixels(scale) > kMaxSurfacePixels; ++i) scale *= 0.999f;
    return scale;
}

tresult PLUGIN_API Vst3View::setContentScaleFactor(ScaleFactor factor) {
    if (!std::isfinite(factor) || !(factor > 0.f)) return kInvalidArgument;
    factor = std::clamp(factor, kMinContentScale, kMaxContentScale);
    try {
        ViewRect rect;
        bool changed = false;
        {
            IPlugVST3::InsidePlug inside(mEffect);
            mHostScale = factor;
            const float scale = SurfaceScale();
            if (mGraphics && mGraphics->GetScreenScale() != scale) {
                mGraphics->SetScreenScale(scale);
                changed = true;
            }
            rect = CurrentRect();
        }
        // Told outside the lock: the host answers with onSize on this thread. Before attached the host
        // asks with getSize, or hears of it after attached.
        if (changed && mFrame && mWindow) {
            NoteToldSize(rect);
            mFrame->resizeView(this, &rect);
        }
        return kResultTrue;
    } catch (...) {
        return kInternalError;
    }
}

#if SMTG_OS_LINUX
void PLUGIN_API Vst3View::onFDIsSet(Linux::FileDescriptor /*fd*/) {
    if (!mWindow) return;
    addRef();
    try {
        mInTick = true;
        {
            IPlugVST3::InsidePlug inside(mEffect);
#if HERON_VST3_WINDOW
            if (mWindow) mWindow->ProcessPendingEvents();
#endif
        }
        mEffect.DeliverViewCalls();
    } catch (...) {}
    mInTick = false;
    if (mRemoveAfterTick) {
        mRemoveAfterTick = false;
        Detach();
    }
    release();
}
#endif

void PLUGIN_API Vst3View::onTimer() {
    if (!mWindow) return;
    addRef();
    try {
        mInTick = true;
        Tick();
        FollowViewable();
    } catch (...) {}
    mInTick = false;
    if (mRemoveAfterTick) {
        mRemoveAfterTick = false;
        Detach();
    }
    release();
}

void Vst3View::FollowViewable() {
#if SMTG_OS_LINUX && HERON_VST3_WINDOW
    const bool hidden = mWindow && !mWindow->Viewable();
    if (!mRunLoop || !mTimerRegistered || hidden == mTimerHidden) return;
    mRunLoop->unregisterTimer(this);
    if (mRunLoop->registerTimer(this, hidden ? kHiddenIntervalMs : kFrameIntervalMs) == kResultOk) {
        mTimerHidden = hidden;
    } else if (mRunLoop->registerTimer(this, mTimerHidden ? kHiddenIntervalMs : kFrameIntervalMs) != kResultOk) {
        mTimerRegistered = false;  // the host took the timer back: nothing left to unregister
    }
#endif
}

void Vst3View::Tick() {
    {
        IPlugVST3::InsidePlug inside(mEffect);
#if HERON_VST3_WINDOW
        if (mWindow && !mWindow->ConnectionLost() && !mWindow->Destroyed()) mWindow->TickFrame();
#endif
    }
    mEffect.DeliverViewCalls();
    mEffect.PollIdleFromView(SteadySeconds());
}

unsigned long Vst3View::GetWindowId() const {
#if HERON_VST3_WINDOW
    return mWindow ? static_cast<unsigned long>(mWindow->NativeHandle()) : 0ul;
#else
    return 0ul;
#endif
}

}  // namespace kit
