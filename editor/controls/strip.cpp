#include "editor/controls/strip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugin/editor_state.h"

std::string FormatSemitones(double x) {
    if (!(std::fabs(x) >= 1e-9)) return "0 st";  // also NaN: nothing to show but the neutral text
    char text[24];
    const double n = std::round(x);  // halves away from zero
    if (std::fabs(x - n) <= 1e-6 && std::fabs(n) < 2e9)
        std::snprintf(text, sizeof text, "%+d st", static_cast<int>(n));
    else
        std::snprintf(text, sizeof text, "%+.1f st", x);
    return text;
}

StepLabels BuildStepLabels(int count, const bool flags[4], const double sums[4]) {
    StepLabels labels;
    labels.count = std::clamp(count, 1, 4);
    for (int i = 0; i < 4; ++i) {
        labels.enabled[i] = i < labels.count && (i == 0 || flags[i]);
        labels.stepText[i] = i == 0 ? "0 st" : FormatSemitones(sums[i]);
    }
    int order[4];
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if (labels.enabled[i]) order[n++] = i;
    if (n < 2) return labels;
    auto sumOf = [&](int step) { return step == 0 ? 0.0 : sums[step]; };
    for (int j = 0; j < n; ++j) {
        const int from = order[j], to = order[(j + 1) % n];
        const double d = sumOf(to) - sumOf(from);
        std::string text = std::fabs(d) < 1e-9 ? "hold" : FormatSemitones(d);
        labels.moveText[to > 0 ? to - 1 : labels.count - 1] = std::move(text);
    }
    return labels;
}

StripMetrics StripGeometryForRect(const LayoutSpec& spec, float x, float y, float w, float h) {
    StripMetrics m;
    const int v = spec.variant;
    const float mx = static_cast<float>(spec.marginX);
    const bool narrow = v == 2 || v == 3 || v == 6 || v == 7;
    if (!narrow) {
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
        m.fromBase = v != 4;
        m.lineWidth = 2;
        m.arrowHead = 12;
        return m;
    }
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
