#include "editor/controls/control_access.h"

#include <cmath>

#include "plugin/kestrel.h"

namespace {

bool IsParam(int param) { return param >= 0 && param < kNumParams; }

}  // namespace

double ParamValue(const Kestrel& plug, int param) { return IsParam(param) ? plug.GetParam(param)->Value() : 0.0; }

int TruncatedValue(const Kestrel& plug, int param) {
    const double v = ParamValue(plug, param);
    return std::isfinite(v) ? static_cast<int>(v) : 0;
}

double PublishedValue(const Kestrel& plug, int param) {
    return IsParam(param) ? plug.Status().publishedParams[param].load(std::memory_order_relaxed) : 0.0;
}

bool StepEnabled(const Kestrel& plug, int step) {
    return step >= 0 && step < 4 && plug.Status().stepEnabled[step].load(std::memory_order_relaxed);
}

void ApplyEdit(Kestrel& plug, int param, double value) {
    if (!IsParam(param)) return;
    const ParamChange change[] = {{param, value}};
    plug.ApplyParamChangesWithGesture(change);
}

void FollowGestureFlags(Kestrel& plug, int param) {
    if (!IsParam(param)) return;
    GestureFlags& flags = plug.Gestures();
    const bool on = plug.GetParam(param)->Value() >= 0.5;
    switch (param) {
        case kPerfXyOn:
            if (!on) {
                flags.xyLatched.store(0);
                flags.xyHeld.store(0);
            }
            break;
        case kPerfBendOn:
            if (!on) {
                flags.bendLatched.store(0);
                flags.bendHeld.store(0);
            }
            break;
        case kPerfChoke:
            if (!on) {
                flags.chokeHeld.store(0);
                flags.chokeLatched.store(0);
            }
            break;
        case kPerfCatch:
            if (!on) {
                flags.catchHeld.store(0);
                flags.catchLatched.store(0);
                flags.xyCatch.store(0);
            }
            break;
        case kPerfCatchArm:
            flags.catchArmed.store(on ? 1 : 0);
            break;
        default:
            break;
    }
}
