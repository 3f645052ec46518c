#pragma once
#include <string>

// The interval strip: the texts of the interval sequence (shared with the perform page's sequence line)
// and the strip's geometry.

// A semitone amount as the sequence displays show it: "0 st" near zero, "%+d st" within 1e-6 of a whole
// number (halves away from zero), else "%+.1f st".
std::string FormatSemitones(double semitones);

// The per-step texts of the sequence, from the published step flags and interval sums.
// clang-tidy takes the loop variable of the copy that the compiler writes for the string arrays for ours.
struct StepLabels {           // NOLINT(bugprone-reserved-identifier)
    int count = 1;            // steps shown, 1 to 4
    bool enabled[4] = {};     // step 0 always; step i when it is shown and on
    std::string stepText[4];  // "0 st" for the base, else the step's interval sum
    // moveText[i] is the move into step i + 1; moveText[count - 1] the move from the last enabled step
    // back to the base. Empty where there is no move.
    std::string moveText[4];
};

// count is clamped to 1..4; flags[0] is ignored (the base is always on).
StepLabels BuildStepLabels(int count, const bool flags[4], const double sums[4]);

struct LayoutSpec;

// Where the interval strip places its elements, in absolute editor coordinates. Sizes of 0 switch an
// element off (no result rows, bracket, return path or return label).
struct StripMetrics {
    float colX[4] = {};      // centre x of the columns of step 0 (base) to 3
    float flowY = 0;         // the flow arrows run at flowY + 2 lineWidth
    float refWidthBase = 0;  // base of the reference box's half-width
    float arrowInset = 0;    // an arrow to or from an enabled step ends this far from its column
    float skipGap = 0;       // half-width of the flow line's gap around a skipped column
    float refTextSize = 0;   // the reference box is 2.65 refTextSize high
    float labelTop = 0, labelSize = 0;
    float resultTop = 0, resultSize = 0;
    float headerY = 0;  // the "Interval change" bracket
    float returnY = 0;  // the return path
    float returnLeft = 0, returnRight = 0;
    float returnTextSize = 0;
    bool fromBase = false;  // "From" / "base" caption, return arrow up into it
    float lineWidth = 0;
    float arrowHead = 0;
};

// The metrics for a strip rectangle at (x, y) of height h in the layout variant that `spec` selects (the
// width does not matter: the columns follow the variant's fixed grid).
StripMetrics StripGeometryForRect(const LayoutSpec& spec, float x, float y, float h);
// The metrics from the last strip record of the layout that `spec` selects (all-zero rectangle when there
// is none).
StripMetrics StripGeometry(const LayoutSpec& spec);
