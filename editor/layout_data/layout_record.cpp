/*
 * Carries out the page rule and the record adders that every layout builder calls. EffectivePage
 * folds a requested page onto one the variant actually builds. The option-list functions each hand
 * out one shared vector. The adders append a record to the caller's list, fill its fields and
 * return it for further changes, and AddKnob, AddDivider, AddSeg and AddLabel all go through
 * AddRecord.
 */
#include "editor/layout_data/layout_record.h"

#include <utility>

// Each variant passes through only the pages it builds and sends any other request to a fallback.
// For example, a phone asked for PageTone shows PageAdvanced, and compact, which has no perform
// page, shows PageMain for PagePerform.
int EffectivePage(int variant, int requested) {
    switch (variant) {
        case VariantPhone:
        case VariantStrip:
            return requested == PageMain || requested == PageMotion || requested == PageOut || requested == PagePerform
                       ? requested
                       : PageAdvanced;
        case VariantCompact:
            return requested == PageAdvanced || requested == PageMotion || requested == PageOut || requested == PageTone
                       ? requested
                       : PageMain;
        case VariantDual: return requested == PagePerform ? PagePerform : PageMain;
        case VariantFold:
        case VariantBook:
            // These two show the perform controls beside every page, so they have no perform page.
            if (requested == PageMotion || requested == PageOut) return requested;
            return requested == PageMain || requested == PagePerform ? PageMain : PageAdvanced;
        default: return requested == PageMain || requested == PagePerform ? requested : PageAdvanced;
    }
}

const std::vector<OptionItem>& IntervalModeItems() {
    // The returned reference stays valid for the rest of the program, so callers may keep it.
    static const std::vector<OptionItem> items{{"Musical", 0}, {"Continuous", 1}};
    return items;
}

const std::vector<OptionItem>& MidiModeItems() {
    static const std::vector<OptionItem> items{{"Off", 0}, {"Play", 1}, {"Step", 2}};
    return items;
}

const std::vector<OptionItem>& SequenceModeItems() {
    static const std::vector<OptionItem> items{{"Auto", 0}, {"Step", 1}};
    return items;
}

// "On" means not bypassed, so it writes 0 to the bypass parameter.
const std::vector<OptionItem>& EffectEnabledItems() {
    static const std::vector<OptionItem> items{{"On", 0}, {"Off", 1}};
    return items;
}

const std::vector<OptionItem>& StereoModeItems() {
    static const std::vector<OptionItem> items{{"Dual", 0}, {"Ping-pong", 1}};
    return items;
}

// Here "On" keeps the tails, so it writes 1.
const std::vector<OptionItem>& KeepTailsItems() {
    static const std::vector<OptionItem> items{{"On", 1}, {"Off", 0}};
    return items;
}

LayoutRecord& AddRecord(std::vector<LayoutRecord>& list, std::string name, int kind, int page, LayoutRect rect,
                        int param, int style, float size) {
    // Fields not set below, such as items, onDark and the knob fields, keep their member defaults.
    LayoutRecord& r = list.emplace_back();
    r.name = std::move(name);
    r.kind = kind;
    r.page = page;
    r.SetRect(rect);
    r.param = param;
    r.style = style;
    r.size = size;
    return r;
}

LayoutRecord& AddKnob(std::vector<LayoutRecord>& list, std::string name, int page, float cx, float cy, float r,
                      int param, int captionStyle, int skin, float width) {
    // Width defaults to the knob plus 30 px on each side. The height leaves 72 px under the knob
    // for a plain caption and 44 otherwise. For r 26 and width 84 centred at (73, 150) this gives
    // w 84, h 124, x 31, y 102.
    const float w = width != 0.0f ? width : 2.0f * r + 60.0f;
    const float h = captionStyle == 0 ? 2.0f * r + 72.0f : 2.0f * r + 44.0f;
    const float x = captionStyle == 1 ? cx - r - 8.0f : cx - w / 2.0f;
    const float y = cy - r - 22.0f;
    LayoutRecord& rec = AddRecord(list, std::move(name), KindKnob, page, {x, y, w, h}, param, 0, 16);
    rec.knobRadius = r;
    rec.captionStyle = captionStyle;
    rec.knobSkin = static_cast<std::uint8_t>(skin);
    rec.onDark = skin != 0;
    return rec;
}

LayoutRecord& AddDivider(std::vector<LayoutRecord>& list, int page, float x1, float y1, float x2, float y2, int style) {
    // The end point becomes a signed width and height, so (20, 666) to (516, 666) gives {20, 666,
    // 496, 0}.
    return AddRecord(list, {}, KindDivider, page, {x1, y1, x2 - x1, y2 - y1}, -1, style, 16);
}

LayoutRecord& AddSeg(std::vector<LayoutRecord>& list, std::string name, int page, LayoutRect rect, int param,
                     std::vector<OptionItem> items, float size) {
    LayoutRecord& r = AddRecord(list, std::move(name), KindChoiceSeg, page, rect, param, 0, size);
    r.items = std::move(items);
    return r;
}

void AddLabel(std::vector<LayoutRecord>& list, std::string text, int page, LayoutRect rect, float size, int alignment,
              bool onDark) {
    AddRecord(list, std::move(text), KindLabel, page, rect, -1, alignment, size).onDark = onDark;
}
