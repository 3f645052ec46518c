#pragma once
// How the controls read and change the plug-in: small helpers over the editor model's parameter values,
// published values, gesture bytes and edit lists. User-interface thread only.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "plugin/editor_model.h"

// A parameter's current value in its own unit (the kit parameter, not the published value); 0 for an
// index outside the parameters.
double ParamValue(const IEditorModel& model, int param);
// A toggle read as on (at least 0.5).
inline bool IsOn(const IEditorModel& model, int param) { return ParamValue(model, param) >= 0.5; }
// The value truncated toward zero, as list and toggle parameters are read; 0 for a value that is not finite.
int TruncatedValue(const IEditorModel& model, int param);
// The value the audio engine last published for the parameter (possibly modulated); 0 outside.
double PublishedValue(const IEditorModel& model, int param);
// Whether sequence step 0..3 plays, as last published.
bool StepEnabled(const IEditorModel& model, int step);
// "Sequence Mode" or "MIDI Mode" in step: steps advance by hand.
inline bool IsStepMode(const IEditorModel& model) {
    return TruncatedValue(model, kMode) == 1 || TruncatedValue(model, kMidiMode) == 2;
}

// The page the controls draw as requested: the model's requested page, or the page the editor draws
// another view as while preparing it ahead (DrawPageAhead). Drawing reads this, events the model's.
int DrawnPage(const IEditorModel& model);
// Until called again with -1, the controls of model draw as if `page` were requested; the model itself
// keeps its page (no gesture is released, nothing is saved).
void DrawPageAhead(const IEditorModel& model, int page);

// One gesture byte.
inline bool Flag(const std::atomic<std::uint8_t>& flag) { return flag.load(std::memory_order_relaxed) != 0; }
inline void SetFlag(std::atomic<std::uint8_t>& flag, bool on) { flag.store(on ? 1 : 0, std::memory_order_relaxed); }

// Edit lists, each change in its parameter's own unit: as performs of an edit the caller holds open, or
// each bracketed as its own host edit.
inline void Send(IEditorModel& model, std::initializer_list<ParamChange> changes) {
    model.ApplyParamChanges(std::span<const ParamChange>(changes.begin(), changes.size()));
}
inline void SendWithGesture(IEditorModel& model, std::initializer_list<ParamChange> changes) {
    model.ApplyParamChangesWithGesture(std::span<const ParamChange>(changes.begin(), changes.size()));
}

// One edit of one parameter from a press, bracketed as one host edit (begin, perform, end), so a host
// records it like any other gesture. Nothing for an index outside the parameters.
void ApplyEdit(IEditorModel& model, int param, double value);

// After something set `param` without the perform controls (a double click's default), the gesture
// bytes that mirror it follow its value, so a latched or held gesture never outlives its parameter.
void FollowGestureFlags(IEditorModel& model, int param);
