/*
 * Builds the texts and geometry of the interval strip and draws it as a control that takes no
 * input. FormatSemitones and BuildStepLabels turn the published step flags and interval sums into
 * per-step and per-move texts. StripGeometryForRect turns a layout variant and the strip's
 * rectangle into the columns, rows and sizes of a StripMetrics. The Strip control recomputes those
 * metrics whenever ApplyLayout is called and reads one DrawState snapshot per frame. It then
 * paints bracket, reference box, caption, steps, delays, flow and return in that order, and the
 * flow pass hands the last enabled step to the return pass.
 */
#include "editor/controls/strip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "editor/controls/control_access.h"
#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/perform_controls.h"
#include "editor/controls/value_texts.h"
#include "editor/layout_data/layout_variants.h"

std::string FormatSemitones(double x) {
    if (!(std::fabs(x) >= 1e-9)) return "0 st";  // also NaN: nothing to show but the neutral text
    char text[24];
    const double n = std::round(x);  // halves away from zero
    // Worked through: 7.0000004 rounds to 7, lies within 1e-6 of it and prints "+7 st"; 2.5 rounds
    // to 3 but lies 0.5 away, so it prints "+2.5 st". The 2e9 bound keeps the int cast in range,
    // and larger whole values fall to the %+.1f form.
    if (std::fabs(x - n) <= 1e-6 && std::fabs(n) < 2e9) std::snprintf(text, sizeof text, "%+d st", static_cast<int>(n));
    else std::snprintf(text, sizeof text, "%+.1f st", x);
    return text;
}

// Works in two passes. The first sets each step's enabled flag and result text. The second walks a
// ring over the enabled steps in order: each move is the step's sum minus the previous enabled
// step's sum, and the last one wraps back to the base.
StepLabels BuildStepLabels(int count, const bool flags[4], const double sums[4]) {
    StepLabels labels;
    labels.count = std::clamp(count, 1, 4);
    for (int i = 0; i < 4; ++i) {
        // Step 0 is on for any count, because count is at least 1; flags[0] is never read.
        labels.enabled[i] = i < labels.count && (i == 0 || flags[i]);
        labels.stepText[i] = i == 0 ? "0 st" : FormatSemitones(sums[i]);
    }
    int order[4];
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if (labels.enabled[i]) order[n++] = i;
    // With the base alone there are no moves, so every moveText stays empty.
    if (n < 2) return labels;
    auto sumOf = [&](int step) { return step == 0 ? 0.0 : sums[step]; };
    for (int j = 0; j < n; ++j) {
        // Example with count 4, steps 1 and 3 on, and sums 7 and 12: order is {0,1,3}. The pairs
        // 0→1, 1→3 and 3→0 give moveText[0] "+7 st", moveText[2] "+5 st" and moveText[3] "-12 st",
        // while moveText[1] for the skipped step 2 stays empty.
        const int from = order[j], to = order[(j + 1) % n];
        const double d = sumOf(to) - sumOf(from);
        std::string text = std::fabs(d) < 1e-9 ? "hold" : FormatSemitones(d);
        // A move into step to lands at to - 1, and the wrap back to the base lands at count - 1.
        // Moves into steps up to count - 1 only fill slots up to count - 2, so no move claims the
        // return's slot.
        labels.moveText[to > 0 ? to - 1 : labels.count - 1] = std::move(text);
    }
    return labels;
}

// Wide variants put four columns on a fixed grid from marginX (from x for variant 5) and shift
// every row by o. Narrow variants (2, 3, 6, 7) build on the rectangle's corner instead.
StripMetrics StripGeometryForRect(const LayoutSpec& spec, float x, float y, float h) {
    StripMetrics m;
    const int v = spec.variant;
    const float mx = spec.marginX;
    const bool narrow = v == 2 || v == 3 || v == 6 || v == 7;
    if (!narrow) {
        // o moves the wide rows with the rectangle. At y 238 and h 544 it is 0, so flowY is 488;
        // at y 300 and h 600 it is 62 + 28 = 90, so flowY is 578 and the rows stay centred as the
        // height grows.
        const float o = (h - 544) / 2 + (y - 238);
        if (v == 4) {
            const float cols[4] = {150, 446, 742, 1038};
            for (int i = 0; i < 4; ++i) m.colX[i] = mx + cols[i];
            m.returnLeft = x + 31;
            m.returnRight = x + 1111;
        } else if (v == 5) {
            const float cols[4] = {199.3497f, 527.5051f, 855.0307f, 1182.5564f};
            for (int i = 0; i < 4; ++i) m.colX[i] = x + cols[i];
            m.returnLeft = x + 49.128834f;
            m.returnRight = x + 1338.7607f;
        } else {  // 0, 1, and any unknown variant, which lays out as the default
            const float cols[4] = {246, 593.3333f, 940, 1286.6667f};
            for (int i = 0; i < 4; ++i) m.colX[i] = mx + cols[i];
            m.returnLeft = mx + 87;
            m.returnRight = mx + 1452;
        }
        // Variants 4 and 5 place the bracket and the return path lower than the default does.
        const bool dualOrStrip = v == 4 || v == 5;
        m.flowY = o + 488;
        m.refWidthBase = 54;
        m.arrowInset = 98;
        m.skipGap = 88;
        m.refTextSize = 32;
        m.labelTop = o + 558;
        m.labelSize = 36;
        m.resultTop = o + 604;
        m.resultSize = 20;
        m.headerY = o + (dualOrStrip ? 318 : 310);
        m.returnY = o + (dualOrStrip ? 742 : 720);
        m.returnTextSize = 21;
        // Every wide variant except 4 draws the "From base" caption and returns the path into it.
        m.fromBase = v != 4;
        m.lineWidth = 2;
        m.arrowHead = 12;
        return m;
    }
    // No narrow variant has a bracket (headerY 0) or a caption, and only variant 3 takes the
    // compact sizes.
    const bool compact = v == 3;
    const float e = x - (compact ? 6 : 10);
    const float a = y - (compact ? 154 : 330);
    const float cols[4] = {70, 192, 314, 436}, colsWide[4] = {82, 202, 322, 442};
    for (int i = 0; i < 4; ++i) m.colX[i] = e + (compact ? cols[i] : colsWide[i]);
    m.flowY = a + (compact ? 240 : 494);
    m.refWidthBase = compact ? 24 : 30;
    m.arrowInset = compact ? 45 : 52;
    m.skipGap = compact ? 44 : 50;
    m.refTextSize = compact ? 15 : 21;
    m.labelTop = a + (compact ? 274 : 552);
    m.labelSize = compact ? 16 : 24;
    // In the compact variant the zero resultSize, returnY and returnTextSize switch off result
    // rows, delays, return path and return label, because the Draw passes test these values.
    m.resultTop = compact ? 0 : a + 582;
    m.resultSize = compact ? 0 : 14;
    m.headerY = 0;
    m.returnY = compact ? 0 : a + 700;
    m.returnLeft = e + 24;
    m.returnRight = e + 512;
    m.returnTextSize = compact ? 0 : 15;
    m.fromBase = false;
    m.lineWidth = 1.6f;
    m.arrowHead = compact ? 8 : 9;
    return m;
}

// Builds the whole layout on each call; the Strip control takes its rectangle from ApplyLayout
// instead and calls StripGeometryForRect directly.
StripMetrics StripGeometry(const LayoutSpec& spec) {
    float x = 0, y = 0, h = 0;
    for (const LayoutRecord& r : BuildLayout(spec))
        if (r.kind == KindStrip) x = r.x, y = r.y, h = r.h;
    return StripGeometryForRect(spec, x, y, h);
}

namespace {

using Palette::ColorCoralLight;
using Palette::ColorCream;
using Palette::ColorSage;

// The reference box: the glow around it, its well, its face and its rim.
constexpr kit::IColor kReferenceGlow{255, 49, 105, 112};
constexpr kit::IColor kReferenceWell{255, 10, 39, 45};
constexpr kit::IColor kReferenceFace{255, 15, 56, 64};
constexpr kit::IColor kReferenceRim{255, 6, 32, 38};

using kit::EAlign;
using kit::IColor;
using kit::IGraphics;
using kit::IRECT;

// The picture of the interval sequence behind the step controls: reference box, "Interval change"
// bracket, the steps' intervals, results and delays, the flow arrows and the return path. It takes no
// input: the kit's hit test passes through it to the step controls drawn over it.
class Strip : public kit::IControl, public Laid {
public:
    Strip(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h)), mModel(model) {
        // Mouse events are ignored so they reach the step controls underneath.
        SetIgnoreMouse(true);
        // Computes the metrics once at construction, so Draw works before any layout change
        // arrives.
        ApplyLayout(record);
    }

    void Draw(IGraphics& g) override;
    // Never reports clean; DrawInputs gathers the values the picture is drawn from.
    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override;
    // The layout watcher hands the strip its record whenever the layout settings change, before the frame
    // that draws with them: the geometry follows from that record, so the strip never builds the layout.
    void ApplyLayout(const LayoutRecord& record) override {
        mGeometry = StripGeometryForRect(mModel->GetLayoutSpec(), record.x, record.y, record.h);
    }

private:
    // What the drawing's steps share: the published steps as read once, and where the flow runs.
    struct DrawState {
        // Chooses between showing moves in semitones and showing interval names.
        bool continuous = false;
        StepLabels labels;
        double delays[4] = {};
        float hw = 0;  // half-width of a step's column of texts
        float fy = 0;  // the flow line's y
        float bw = 0;  // half-width of the reference box
        IRECT box;     // the reference box
    };
    DrawState ReadDrawState() const;
    void DrawBracket(IGraphics& g) const;
    void DrawReference(IGraphics& g, const DrawState& f) const;
    void DrawFromBase(IGraphics& g, const DrawState& f) const;
    void DrawSteps(IGraphics& g, const DrawState& f) const;
    void DrawBaseDelay(IGraphics& g, const DrawState& f) const;
    void DrawDelay(IGraphics& g, const DrawState& f, int step) const;
    int DrawFlow(IGraphics& g, const DrawState& f) const;
    void DrawReturn(IGraphics& g, const DrawState& f, int prev) const;

    // Read for the layout spec, the published status and parameter values.
    IEditorModel* mModel;
    // Recomputed only in ApplyLayout; the Draw passes and DrawInputs read it.
    StripMetrics mGeometry;
};

// Below one second the text rounds to whole milliseconds, so 249.6 gives "Delay 250 ms". From 1000
// on it shows seconds with two decimals, so 1500 gives "Delay 1.50 s".
std::string DelayText(double ms) {
    char text[24];
    if (ms < 1000) std::snprintf(text, sizeof text, "Delay %d ms", static_cast<int>(std::round(ms)));
    else std::snprintf(text, sizeof text, "Delay %.2f s", ms / 1000);
    return text;
}

// Collects the common inputs, then for each of the four steps its enabled flag, sum and delay. It
// also adds the three interval parameters, the base direction, and every metric that places or
// sizes the drawing. Always returns true.
bool Strip::DrawInputs(std::vector<std::uint64_t>& inputs) const {
    DrawInputList list(inputs);
    AddCommonDrawInputs(*this, *mModel, list);
    const PublishedStatus& status = mModel->Status();
    for (int i = 0; i < 4; ++i) {
        list.Add(status.stepEnabled[i].load(std::memory_order_relaxed));
        list.Add(status.stepSums[i].load(std::memory_order_relaxed));
        list.Add(status.stepDelayMs[i].load(std::memory_order_relaxed));
    }
    for (int p : {kInt1, kInt2, kInt3, kDirBase}) list.Add(status.publishedParams[p].load(std::memory_order_relaxed));
    const StripMetrics& m = mGeometry;
    for (float v : m.colX) list.Add(v);
    for (float v :
         {m.flowY, m.refWidthBase, m.arrowInset, m.skipGap, m.refTextSize, m.labelTop, m.labelSize, m.resultTop,
          m.resultSize, m.headerY, m.returnY, m.returnLeft, m.returnRight, m.returnTextSize, m.lineWidth, m.arrowHead})
        list.Add(v);
    list.Add(m.fromBase);
    return true;
}

// Reads each published step once, so every pass of one frame draws from the same values even if
// the status changes while the frame is drawn.
Strip::DrawState Strip::ReadDrawState() const {
    const PublishedStatus& status = mModel->Status();
    DrawState f;
    bool en[4];
    double sums[4];
    for (int i = 0; i < 4; ++i) {
        en[i] = status.stepEnabled[i].load(std::memory_order_relaxed);
        sums[i] = status.stepSums[i].load(std::memory_order_relaxed);
        f.delays[i] = status.stepDelayMs[i].load(std::memory_order_relaxed);
    }
    // Continuous display when the kIntFree parameter, truncated, equals 1.
    f.continuous = TruncatedValue(*mModel, kIntFree) == 1;
    // Always four steps, so the return move lands in moveText[3], where DrawReturn reads it.
    f.labels = BuildStepLabels(4, en, sums);
    const StripMetrics& m = mGeometry;
    // Default grid: columns 347.3 apart give 171.7, which is capped at 110. Compact columns 122
    // apart give 59.
    f.hw = std::min((m.colX[1] - m.colX[0]) / 2 - 2, 110.f);
    f.fy = m.flowY + 2 * m.lineWidth;
    // The box is 1.3 refWidthBase wide on each side, kept 4 inside the text column: 70.2 in the
    // default grid and 31.2 in the compact one.
    f.bw = std::min(1.3f * m.refWidthBase, f.hw - 4);
    const float bh = 2.65f * m.refTextSize;
    // Centred on the base column and the flow line, and 2.65 refTextSize high, which is 84.8 for
    // text size 32.
    f.box = IRECT(m.colX[0] - f.bw, f.fy - bh / 2, m.colX[0] + f.bw, f.fy + bh / 2);
    return f;
}

// Later passes paint over earlier ones. DrawFlow must run before DrawReturn, which continues the
// line from the last enabled step that DrawFlow returns.
void Strip::Draw(IGraphics& g) {
    const DrawState f = ReadDrawState();
    DrawBracket(g);
    DrawReference(g, f);
    DrawFromBase(g, f);
    DrawSteps(g, f);
    DrawBaseDelay(g, f);
    DrawReturn(g, f, DrawFlow(g, f));
}

// The bracket over the three interval steps.
void Strip::DrawBracket(IGraphics& g) const {
    const StripMetrics& m = mGeometry;
    // headerY is 0 in the narrow variants, which have no bracket.
    if (m.headerY <= 0) return;
    float xl = m.colX[1] - 66, xr = m.colX[3] + 66;
    // The bracket reaches 66 past columns 1 and 3, and is widened evenly about its middle to at
    // least 420.
    if (xr - xl < 420) {
        const float mid = (xl + xr) / 2;
        xl = mid - 210;
        xr = mid + 210;
    }
    const kit::IText head = TextStyle(kFontMedium, 21, ColorCream, EAlign::Near);
    IRECT measured;
    const float tw = g.MeasureText(head, "Interval change", measured);
    // The heading sits 22 in from the left end, and the line is broken around it. A short piece
    // runs from xl + 10 to xl + 16 before the text, and the rest runs from 4 past the text to the
    // right curve.
    g.DrawText(head, "Interval change", IRECT(xl + 22, m.headerY - 14, xl + 26 + tw, m.headerY + 14));
    g.DrawLine(ColorCream, xl + 10, m.headerY, xl + 16, m.headerY, nullptr, 1.6f);
    g.DrawLine(ColorCream, xl + 30 + tw, m.headerY, xr - 10, m.headerY, nullptr, 1.6f);
    // Each end is a quadratic corner that rises from 12 below into the horizontal line.
    g.PathMoveTo(xl, m.headerY + 12);
    g.PathQuadraticBezierTo(xl, m.headerY, xl + 10, m.headerY);
    g.PathStroke(ColorCream, 1.6f);
    g.PathMoveTo(xr, m.headerY + 12);
    g.PathQuadraticBezierTo(xr, m.headerY, xr - 10, m.headerY);
    g.PathStroke(ColorCream, 1.6f);
}

// The reference box of the base step.
void Strip::DrawReference(IGraphics& g, const DrawState& f) const {
    const StripMetrics& m = mGeometry;
    const IRECT& box = f.box;
    const float bh = 2.65f * m.refTextSize;
    // Four layers from the outside in: a glow 2 beyond the box, the well, a face inset 4 at the
    // top and 2 elsewhere so a strip of the well shows above it, and a rim 1 inside the edge.
    g.FillRoundRect(kReferenceGlow, box.GetPadded(2), 8);
    g.FillRoundRect(kReferenceWell, box, 6);
    g.FillRoundRect(kReferenceFace, IRECT(box.L + 2, box.T + 4, box.R - 2, box.B - 2), 5);
    g.DrawRoundRect(kReferenceRim, box.GetPadded(-1), 6, nullptr, 1);
    // The "0 st" value fills 13% to 62% of the box height, and the label fills 64% to 90%.
    g.DrawText(TextStyle(kFontBold, m.refTextSize, ColorCream), "0 st",
               IRECT(box.L, box.T + 0.13f * bh, box.R, box.T + 0.62f * bh));
    g.DrawText(TextStyle(kFontSemiBold, 0.46f * m.refTextSize, ColorSage), "REFERENCE",
               IRECT(box.L, box.T + 0.64f * bh, box.R, box.B - 0.1f * bh));
}

// The "From base" caption.
void Strip::DrawFromBase(IGraphics& g, const DrawState& f) const {
    const StripMetrics& m = mGeometry;
    if (!m.fromBase) return;
    const kit::IText caption = TextStyle(kFontMedium, 20, ColorCream);
    // Both caption lines are centred on returnLeft, where the return arrow ends below them. The
    // line then runs at flow height from just right of the caption to the reference box.
    g.DrawText(caption, "From", IRECT(m.returnLeft - 40, m.flowY - 18, m.returnLeft + 40, m.flowY + 8));
    g.DrawText(caption, "base", IRECT(m.returnLeft - 40, m.flowY + 10, m.returnLeft + 40, m.flowY + 36));
    g.DrawLine(ColorCream, m.returnLeft + 41, f.fy, f.box.L - 2, f.fy, nullptr, 2);
}

// Each interval step: its interval, then its result and delay (or "Skipped").
void Strip::DrawSteps(IGraphics& g, const DrawState& f) const {
    // Indexed by step; entry 0 is never read, because the loop covers steps 1 to 3.
    static constexpr int kIntervalParams[4] = {-1, kInt1, kInt2, kInt3};
    const StripMetrics& m = mGeometry;
    const StepLabels& labels = f.labels;
    const float hw = f.hw;
    for (int k = 1; k <= 3; ++k) {
        const float x = m.colX[k];
        const bool on = labels.enabled[k];
        std::string interval;
        // In continuous mode an enabled step shows the move into it, its change from the previous
        // enabled step, and a skipped step shows its own sum. Otherwise the step shows the name of
        // its interval parameter, rounded to an index.
        if (f.continuous) {
            interval = on ? labels.moveText[k - 1] : labels.stepText[k];
        } else {
            const double v = mModel->Status().publishedParams[kIntervalParams[k]].load(std::memory_order_relaxed);
            interval = IntervalName(static_cast<int>(std::round(v)));
        }
        // Skipped steps keep their interval text, drawn at alpha 114 of 255.
        g.DrawText(TextStyle(kFontBold, m.labelSize, ColorCream.WithAlpha(on ? 255 : 114)), interval.c_str(),
                   IRECT(x - hw, m.labelTop, x + hw, m.labelTop + 1.22f * m.labelSize));
        // The compact variant has no result rows, and its delays go with them.
        if (m.resultSize <= 0) continue;
        const IRECT row(x - hw, m.resultTop, x + hw, m.resultTop + 1.4f * m.resultSize);
        if (!on) {
            g.DrawText(TextStyle(kFontMedium, m.resultSize, ColorSage.WithAlpha(178)), "Skipped", row);
            continue;
        }
        g.DrawText(TextStyle(kFontMedium, m.resultSize, ColorSage), ("Result " + labels.stepText[k]).c_str(), row);
        // A delay shows only for an enabled step whose delay is positive.
        if (f.delays[k] > 0) DrawDelay(g, f, k);
    }
}

// The base step's delay.
void Strip::DrawBaseDelay(IGraphics& g, const DrawState& f) const {
    // Shown only where result rows exist, at the same height as the steps' delays, under the base
    // column.
    if (mGeometry.resultSize > 0 && f.delays[0] > 0) DrawDelay(g, f, 0);
}

// A step's delay under its result row: coral when it is short.
void Strip::DrawDelay(IGraphics& g, const DrawState& f, int step) const {
    const StripMetrics& m = mGeometry;
    const double ms = f.delays[step];
    // The delay row starts 1.25 resultSize below resultTop, in the lower part of the 1.4-high
    // result row.
    const float x = m.colX[step], r = m.resultTop + 1.25f * m.resultSize;
    // Under 50 ms the text turns coral.
    g.DrawText(TextStyle(kFontMedium, m.resultSize, ms < 50 ? ColorCoralLight : ColorSage), DelayText(ms).c_str(),
               IRECT(x - f.hw, r, x + f.hw, r + 1.4f * m.resultSize));
}

// Flow arrows from the base through every step that is on, with gaps at skipped steps. Returns the last
// step that is on (0: the base alone).
int Strip::DrawFlow(IGraphics& g, const DrawState& f) const {
    const StripMetrics& m = mGeometry;
    const float fy = f.fy;
    int prev = 0;
    // The line starts 2 to the right of the reference box.
    float sx = m.colX[0] + f.bw + 2;
    for (int k = 1; k <= 3; ++k) {
        if (!f.labels.enabled[k]) continue;
        // Each skipped column between the previous enabled step and k gets a plain line that stops
        // skipGap before the column, and the next piece starts skipGap after it. Example: with
        // step 1 off and step 2 on, a line runs from the box to colX[1] - skipGap, then an arrow
        // runs from colX[1] + skipGap to colX[2] - arrowInset.
        for (int j = prev + 1; j < k; ++j) {
            g.DrawLine(ColorCream, sx, fy, m.colX[j] - m.skipGap, fy, nullptr, m.lineWidth);
            sx = m.colX[j] + m.skipGap;
        }
        DrawArrow(g, sx, fy, m.colX[k] - m.arrowInset, fy, ColorCream, m.lineWidth, m.arrowHead);
        prev = k;
        // The next piece starts arrowInset past this step's column.
        sx = m.colX[k] + m.arrowInset;
    }
    return prev;
}

// The return path from the last step that is on (prev) back to the base, with its label.
void Strip::DrawReturn(IGraphics& g, const DrawState& f, int prev) const {
    const StripMetrics& m = mGeometry;
    // returnY is 0 in the compact variant, which has no return path.
    if (m.returnY <= 0) return;
    const float fy = f.fy;
    // Starts where the flow ended, pulled back 6 so the two lines overlap rather than leave a gap.
    float x0 = (prev == 0 ? m.colX[0] + f.bw + 2 : m.colX[prev] + m.arrowInset) - 6;
    // Corner radius is (returnY - fy) / 2.5, capped at 34. In the default wide layout that is 228
    // / 2.5 = 91.2, so the radius is 34.
    const float r = std::min((m.returnY - fy) / 2.5f, 34.f);
    const float xc = (m.returnLeft + m.returnRight) / 2;
    char label[48];
    const std::string& back = f.labels.moveText[3];
    // The move from the last enabled step back to the base. It is empty when only the base is on
    // and "hold" when that step's sum is within 1e-9 of zero, and both cases show as "0 st".
    std::snprintf(label, sizeof label, "Return to base  \u00b7  %s",
                  back.empty() || back == "hold" ? "0 st" : back.c_str());
    // A base direction that rounds to 1 reserves 1.6 text sizes before the label for a direction
    // glyph.
    const bool reverse = std::round(mModel->Status().publishedParams[kDirBase].load(std::memory_order_relaxed)) == 1;
    const float gMark = reverse && m.returnTextSize > 0 ? 1.6f * m.returnTextSize : 0;
    const kit::IText returnText = TextStyle(kFontSemiBold, m.returnTextSize, ColorCream);
    float gh = 0;
    IRECT measured;
    // gh is half the gap left in the bottom line: half the label width, plus 9 line widths of
    // margin, plus half the glyph room. Without a label it stays 0 and the bottom line is closed.
    if (m.returnTextSize > 0) gh = g.MeasureText(returnText, label, measured) / 2 + 9 * m.lineWidth + gMark / 2;
    // Finishes the flow line through the columns after the last enabled step, leaving gaps at each
    // of them.
    for (int j = prev + 1; j <= 3; ++j) {
        g.DrawLine(ColorCream, x0, fy, m.colX[j] - m.skipGap, fy, nullptr, m.lineWidth);
        x0 = m.colX[j] + m.skipGap;
    }
    // One stroke runs out to the right side, down, and back left to the label gap. A second stroke
    // runs from the other side of the gap to the left corner.
    g.PathMoveTo(x0, fy);
    g.PathLineTo(m.returnRight - r, fy);
    g.PathQuadraticBezierTo(m.returnRight, fy, m.returnRight, fy + r);
    g.PathLineTo(m.returnRight, m.returnY - r);
    g.PathQuadraticBezierTo(m.returnRight, m.returnY, m.returnRight - r, m.returnY);
    g.PathLineTo(xc + gh, m.returnY);
    g.PathStroke(ColorCream, m.lineWidth);
    g.PathMoveTo(xc - gh, m.returnY);
    g.PathLineTo(m.returnLeft + r, m.returnY);
    g.PathQuadraticBezierTo(m.returnLeft, m.returnY, m.returnLeft, m.returnY - r);
    if (m.fromBase) {
        // With the caption, the path rises to 60 below flowY. The arrow then points up from flowY
        // + 64 to flowY + 44, 8 under the caption's lower line, which ends at flowY + 36.
        g.PathLineTo(m.returnLeft, m.flowY + 60);
        g.PathStroke(ColorCream, m.lineWidth);
        DrawArrow(g, m.returnLeft, m.flowY + 64, m.returnLeft, m.flowY + 44, ColorCream, m.lineWidth, m.arrowHead);
    } else {
        // Without the caption, the left side curves back up to flow height and an arrow points
        // right toward the reference box.
        g.PathLineTo(m.returnLeft, fy + r);
        g.PathQuadraticBezierTo(m.returnLeft, fy, m.returnLeft + r, fy);
        g.PathStroke(ColorCream, m.lineWidth);
        DrawArrow(g, m.returnLeft + r, fy, m.colX[0] - m.refWidthBase - 3, fy, ColorCream, m.lineWidth, m.arrowHead);
    }
    if (m.returnTextSize > 0) {
        // The label fills the gap, shifted right by the glyph room, and the glyph is drawn at the
        // left end of that room.
        g.DrawText(returnText, label,
                   IRECT(xc - gh + gMark, m.returnY - 0.67f * m.returnTextSize, xc + gh,
                         m.returnY + 0.67f * m.returnTextSize));
        if (gMark > 0)
            DrawDirectionGlyph(g, true, ColorCoralLight, xc - gh + 9 * m.lineWidth + 0.45f * gMark, m.returnY,
                               0.32f * m.returnTextSize);
    }
}

}  // namespace

// The strip class lives in an unnamed namespace, so this factory is how other files create one.
std::unique_ptr<kit::IControl> MakeStrip(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Strip>(record, model);
}
