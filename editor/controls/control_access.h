#pragma once
// How the main-page and menu controls read and change the plug-in: small helpers over Kestrel's
// parameter objects, published values and edit lists. User-interface thread only.

class Kestrel;

// A parameter's current value in its own unit; 0 for an index outside the parameters.
double ParamValue(const Kestrel& plug, int param);
// The value truncated toward zero, as list and toggle parameters are read.
int TruncatedValue(const Kestrel& plug, int param);
// The value the audio engine last published for the parameter (possibly modulated); 0 outside.
double PublishedValue(const Kestrel& plug, int param);
// Whether sequence step 0..3 plays, as last published.
bool StepEnabled(const Kestrel& plug, int step);

// One edit of one parameter from a press, bracketed as one host edit (begin, perform, end), so a host
// records it like any other gesture. Nothing for an index outside the parameters.
void ApplyEdit(Kestrel& plug, int param, double value);

// After something set `param` without the perform controls (a double click's default), the gesture
// bytes that mirror it follow its value, so a latched or held gesture never outlives its parameter.
void FollowGestureFlags(Kestrel& plug, int param);
