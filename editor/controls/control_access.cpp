/*
 * Wraps reads and writes of the editor model behind bounds checks, so an out-of-range parameter
 * index reads as 0 and its writes are dropped. The page being drawn prefers one marked as drawn
 * ahead over the requested page. FollowGestureFlags clears a switch's held and latched gesture
 * flags once that switch reads off.
 */
#include "editor/controls/control_access.h"

#include <cmath>

namespace {

bool IsParam(int param) { return param >= 0 && param < kNumParams; }

}  // namespace

int DrawnPage(const IEditorModel& model) {
    const int ahead = model.PageDrawnAhead();
    // A negative ahead value means none is set, so the requested page is used.
    return ahead >= 0 ? ahead : model.RequestedPage();
}

// Any negative page is stored as -1, which clears the drawn-ahead mark.
void DrawPageAhead(const IEditorModel& model, int page) { model.SetPageDrawnAhead(page < 0 ? -1 : page); }

double ParamValue(const IEditorModel& model, int param) { return IsParam(param) ? model.ParamValue(param) : 0.0; }

int TruncatedValue(const IEditorModel& model, int param) {
    const double v = ParamValue(model, param);
    // NaN and infinity read as 0; finite values truncate toward zero, so 2.9 gives 2 and -0.5
    // gives 0.
    return std::isfinite(v) ? static_cast<int>(v) : 0;
}

double PublishedValue(const IEditorModel& model, int param) {
    return IsParam(param) ? model.Status().publishedParams[param].load(std::memory_order_relaxed) : 0.0;
}

bool StepEnabled(const IEditorModel& model, int step) {
    // Only steps 0 to 3 exist; any other index reads as off.
    return step >= 0 && step < 4 && model.Status().stepEnabled[step].load(std::memory_order_relaxed);
}

void ApplyEdit(IEditorModel& model, int param, double value) {
    if (!IsParam(param)) return;
    const ParamChange change[] = {{param, value}};
    model.ApplyParamChangesWithGesture(change);
}

void FollowGestureFlags(IEditorModel& model, int param) {
    if (!IsParam(param)) return;
    GestureFlags& flags = model.Gestures();
    const bool on = IsOn(model, param);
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
        // Unlike the cases above, the armed flag follows the switch both ways, set when on and
        // cleared when off.
        case kPerfCatchArm: flags.catchArmed.store(on ? 1 : 0); break;
        default: break;
    }
}
