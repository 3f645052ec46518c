/*
 * Draws the editor's background layer: the framed plate images, panel boxes when a plate image is
 * missing, labels, dividers, lane badges and hints, the wordmark, the status line, the pad and
 * bend readouts and the step sequence line, while the controls draw themselves on top. Body::Draw
 * asks the model for the layout spec, fetches the cached record list through Layout, draws the
 * plates from PlateRects and PlateBitmap, then hands each visible record to its Draw helper. Plate
 * bitmaps, the built layout and the status text are cached in members and redone only when their
 * inputs change. DrawInputs lists every value Draw reads, so an unchanged list lets a drawing be
 * kept, and DrawAhead draws the other pages' plates one piece per call. The free functions build
 * the texts shown: clock, status, semitone and dub-pad readouts.
 */
#include "editor/layout/body.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/controls/control_access.h"
#include "editor/controls/foundation.h"
#include "editor/controls/perform_math.h"
#include "editor/controls/strip.h"
#include "editor/controls/value_texts.h"
#include "editor/layout_data/layout_variants.h"
#include "engine/modulation.h"
#include "engine/params.h"
#include "plugin/editor_model.h"

namespace {

using Palette::ColorApricot;
using Palette::ColorCharcoal;
using Palette::ColorCoral;
using Palette::ColorCream;
using Palette::ColorInk;
using Palette::ColorLinen;
using Palette::ColorPaper;
using Palette::ColorSage;
using Palette::ColorSand;
using Palette::ColorStone;
using Palette::ColorTealDeep;
using Palette::ColorTealLight;

// The thin edge of a framed plate.
constexpr kit::IColor kPlateEdge{40, 60, 45, 30};

using kit::EAlign;
using kit::IColor;
using kit::IRECT;
using kit::IText;

// The separator of the status texts: two blanks, a middle dot, two blanks.
constexpr const char* kDot = "  \u00B7  ";

// The text rule: every text at max(13, s) x 1.2, vertically centred.
IText RuleText(const char* font, float size, const IColor& color, EAlign align) {
    // A size of 10 gives a 15.6 text and a size of 20 gives 24.
    return IText(std::max(13.0f, size) * 1.2f, color, font, align, kit::EVAlign::Middle);
}

// List and toggle parameters are read by truncation; a value that is no number reads as 0.
int Truncated(double v) {
    if (!std::isfinite(v)) return 0;
    // The clamp keeps the cast to int defined for huge values; the cast drops the fraction toward
    // zero, so 2.9 gives 2 and -0.7 gives 0.
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

IRECT RectOf(const LayoutRecord& r) { return IRECT::MakeXYWH(r.x, r.y, r.w, r.h); }

}  // namespace

// File name of the plate image for a layout variant and page. Phone, compact, strip, fold and book
// put the page number in the name, so page 3 on the phone gives "plate-phone-3.png". Pages -1 and
// -2 name the second plate of the fold and book layouts, as Draw asks for them. Tall and the
// default variant name the main, perform and remaining pages by word, and dual has one image for
// its perform page and one shared by all others.
std::string PlateName(int variant, int page) {
    const std::string n = std::to_string(page);
    switch (variant) {
        case VariantTall:
            return page == PageMain      ? "plate-perform-tall.png"
                   : page == PagePerform ? "plate-surface-tall.png"
                                         : "plate-advanced-tall.png";
        case VariantPhone: return "plate-phone-" + n + ".png";
        case VariantCompact: return "plate-compact-" + n + ".png";
        case VariantDual: return page == PagePerform ? "plate-dual-7.png" : "plate-dual.png";
        case VariantStrip: return "plate-strip-" + n + ".png";
        case VariantFold:
            return page == -2   ? "plate-fold-below-tall.png"
                   : page == -1 ? "plate-fold-below.png"
                                : "plate-fold-" + n + ".png";
        case VariantBook: return page == -1 ? "plate-book-deck.png" : "plate-book-" + n + ".png";
        default:
            return page == PageMain      ? "plate-perform.png"
                   : page == PagePerform ? "plate-surface.png"
                                         : "plate-advanced.png";
    }
}

// Needs at least two characters with an ASCII capital at each end: "SEQUENCE" counts, "Mix" and
// "A" do not, and neither does "LANE 2", whose last character is a digit.
bool IsSectionHeading(const std::string& t) {
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    return t.size() >= 2 && upper(t.front()) && upper(t.back());
}

// Sync reads as host clock only when it truncates to 1. In the standalone the line shows BPM,
// taken from the published host tempo when synced, else 60000 / delay time, so 500 ms gives "Free
// ·  120 BPM" and 0 ms gives 0 BPM. Inside a host it shows the division's label when synced, else
// the formatted delay time. snprintf cuts the text at 95 bytes.
std::string FormatClockLine(const IEditorModel& model) {
    const bool host = Truncated(model.ParamValue(kSync)) == 1;
    char buf[96];
    if (model.GetHost() == kit::kHostStandalone) {
        const double timeMs = model.ParamValue(kTimeMs);
        double bpm =
            host ? model.Status().tempo.load(std::memory_order_relaxed) : (timeMs > 0 ? 60000.0 / timeMs : 0.0);
        // A non-finite tempo or quotient shows as 0 BPM rather than "nan" or "inf".
        if (!std::isfinite(bpm)) bpm = 0;
        std::snprintf(buf, sizeof buf, "%s%s%.0f BPM", host ? "Host" : "Free", kDot, bpm);
    } else if (host) {
        std::snprintf(buf, sizeof buf, "Host%s%s", kDot,
                      FormatChoiceLabel(kDiv, Truncated(model.ParamValue(kDiv))).c_str());
    } else {
        std::snprintf(buf, sizeof buf, "Free%s%s", kDot, FormatParamValue(kTimeMs, model.ParamValue(kTimeMs)).c_str());
    }
    return buf;
}

std::string FormatStatusLine(const IEditorModel& model) {
    // Step when the mode truncates to 1 or the MIDI mode to 2. The slot mark is A when slot 0
    // matches the current settings, else B for slot 1, else nothing; if both match, A is shown.
    const bool step = Truncated(model.ParamValue(kMode)) == 1 || Truncated(model.ParamValue(kMidiMode)) == 2;
    const char* slot = model.SlotMatchesCurrent(0) ? "  \u00B7  A" : model.SlotMatchesCurrent(1) ? "  \u00B7  B" : "";
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s%s%s%s", FormatClockLine(model).c_str(), kDot, step ? "Step" : "Auto", slot);
    return buf;
}

// Values within 0.05 of zero, and non-finite ones, read "0 st" with no sign. Values within 0.05 of
// a whole number show it signed, so 6.98 gives "+7 st"; others get one decimal, so -2.5 gives
// "-2.5 st". The 1e6 limits keep the int cast defined and the text inside the 32-byte buffer.
std::string FormatSemitoneReadout(double x) {
    if (!std::isfinite(x) || std::fabs(x) < 0.05) return "0 st";
    char buf[32];
    const double nearest = std::round(x);  // halves away from zero
    if (std::fabs(x - nearest) < 0.05 && std::fabs(nearest) < 1e6) {
        std::snprintf(buf, sizeof buf, "%+d st", static_cast<int>(nearest));
    } else {
        std::snprintf(buf, sizeof buf, "%+.1f st", std::clamp(x, -1e6, 1e6));
    }
    return buf;
}

// A nonzero style gives the bend readout, lit while the engine's bend is beyond 0.05 semitone,
// which includes the release ramp, or while the bend switch is on. Style 0 gives "cutoff  ·
// feedback". While the pad is on, both values come from the pad position through DubPadCutoff and
// DubPadFeedback, and "Runaway" replaces feedback from the knee upward. While it is off, the knob
// values are shown.
ReadoutText FormatReadout(const IEditorModel& model, int style) {
    ReadoutText out;
    if (style != 0) {
        const double bend = model.Status().bendSemitones.load(std::memory_order_relaxed);
        out.text = FormatSemitoneReadout(bend);
        out.highlighted = std::fabs(bend) > 0.05 || model.ParamValue(kPerfBendOn) >= 0.5;
        return out;
    }
    const bool on = model.ParamValue(kPerfXyOn) >= 0.5;
    const double y = model.ParamValue(kPerfY);
    std::string feedback;
    if (on && y >= kDubKneeY) {
        feedback = "Runaway";
    } else if (on) {
        feedback = FormatParamValue(kRegen, DubPadFeedback(y));
    } else {
        feedback = FormatParamValue(kRegen, model.ParamValue(kRegen));
    }
    const double cutoff = on ? DubPadCutoff(model.ParamValue(kPerfX)) : model.ParamValue(kLpf);
    out.text = FormatParamValue(kLpf, cutoff) + kDot + feedback;
    out.highlighted = on;
    return out;
}

// Spare room is split evenly over the four columns; if there is too little, each column shrinks in
// proportion to its natural width. With widths 50, 50, 100 and 100, a total of 400 gives 75, 75,
// 125 and 125, and a total of 150 gives 25, 25, 50 and 50. A negative total can give negative
// widths, which DrawSeqLine clamps to 0.
void SpreadColumns(float total, const float w[4], float out[4]) {
    const float sum = w[0] + w[1] + w[2] + w[3];
    const float extra = (total - sum) / 4.0f;
    for (int i = 0; i < 4; ++i) {
        if (extra >= 0.0f) {
            out[i] = w[i] + extra;
        } else if (sum > 0.0f) {
            out[i] = total * w[i] / sum;
        } else {
            // Nothing to share in proportion to (a sum of 0 would divide by zero).
            out[i] = total / 4.0f;
        }
    }
}

// The body only draws; mouse input is left to the controls above it.
Body::Body(const IRECT& bounds, IEditorModel* model) : kit::IControl(bounds), mModel(model) { SetIgnoreMouse(true); }

Body::~Body() = default;

// Draw skips the wordmark while this bitmap has no width.
void Body::OnInit() { wordmark = GetUI()->LoadBitmap("wordmark.png", 1); }

// Each name is loaded once; whatever the load returns is kept, and callers treat a width below 1
// as a missing image.
kit::IBitmap Body::PlateBitmap(int variant, int page) {
    const std::string name = PlateName(variant, page);
    auto it = plates.find(name);
    if (it == plates.end()) it = plates.emplace(name, GetUI()->LoadBitmap(name.c_str(), 1)).first;
    return it->second;
}

namespace {

// The plates of a layout (one, or two for the fold and book variants); returns how many.
int PlateRects(const LayoutSpec& spec, IRECT (&plateRects)[2]) {
    // The fold's top plate is 500 high, and its second plate starts extraHeight below that and
    // ends at the frame height plus extraHeight. The book's left plate is 536 wide, and its right
    // plate starts extraWidth further on. Other variants get one plate of canvas width by frame
    // height, offset by the margins.
    const int variant = spec.variant;
    const float mx = spec.marginX, my = spec.marginY;
    const float W = CanvasWidth(variant);
    const float H = FrameHeight(spec);
    if (variant == VariantFold) {
        plateRects[0] = {mx, my, mx + W, my + 500.0f};
        plateRects[1] = {mx, my + 500.0f + spec.extraHeight, mx + W, my + H + spec.extraHeight};
        return 2;
    }
    if (variant == VariantBook) {
        plateRects[0] = {mx, my, mx + 536.0f, my + CanvasHeight(VariantBook)};
        plateRects[1] = {mx + 536.0f + spec.extraWidth, my, mx + W + spec.extraWidth, my + H};
        return 2;
    }
    plateRects[0] = {mx, my, mx + W, my + H};
    return 1;
}

}  // namespace

// Other pages are taken in a fixed order, skipping the drawn page and any page that EffectivePage
// folds onto one already seen. Piece n draws the plate of the n-th page left, into the first
// plate's rectangle. False means no such piece is left, which ends the caller's run.
bool Body::DrawAhead(kit::IGraphics& g, int piece) {
    const LayoutSpec spec = mModel->GetLayoutSpec();
    const int variant = spec.variant;
    const int page = EffectivePage(variant, mModel->RequestedPage());
    // The first plate is the page's (the second of a two-plate layout is the same on every page): one
    // piece per other page of the layout, each once.
    int shown[6], nShown = 0, n = 0;
    for (int requested : {PageMain, PagePerform, PageAdvanced, PageMotion, PageOut, PageTone}) {
        const int p = EffectivePage(variant, requested);
        if (p == page || std::find(shown, shown + nShown, p) != shown + nShown) continue;
        shown[nShown++] = p;
        if (n++ != piece) continue;
        IRECT plateRects[2];
        PlateRects(spec, plateRects);
        const IRECT& plate = plateRects[0];
        const kit::IBitmap image = PlateBitmap(variant, p);
        // Bad rectangles and missing images are skipped, but the piece still counts as done.
        if (!plate.Empty() && plate.AllFinite() && image.W() >= 1) g.DrawFittedBitmap(image, plate);
        return true;
    }
    return false;
}

void Body::Draw(kit::IGraphics& g) {
    const LayoutSpec spec = mModel->GetLayoutSpec();
    const int variant = spec.variant;
    const int page = EffectivePage(variant, DrawnPage(*mModel));
    const float mx = spec.marginX, my = spec.marginY;
    const bool fold = variant == VariantFold, book = variant == VariantBook;

    IRECT plateRects[2];
    const int nPlates = PlateRects(spec, plateRects);

    // A frame, with a linen fill, shadows and a thin edge, appears with any margin and always for
    // the two-plate layouts; otherwise each plate gets a charcoal rim.
    const bool framed = mx > 0 || my > 0 || fold || book;
    if (framed) g.FillRect(ColorLinen, GetRECT());
    // The shadow scale is the smaller margin, and at least 6 when there are two plates. Below 2 no
    // shadow is drawn, and the blur is capped at 9, so a scale of 20 gives a blur of 7.
    float c = std::min(mx, my);
    if (nPlates == 2) c = std::max(c, 6.0f);

    bool lastPlateHasImage = false;
    for (int i = 0; i < nPlates; ++i) {
        const IRECT& plate = plateRects[i];
        // A layout selector with a negative or non-numeric size leaves no plate to draw.
        if (plate.Empty() || !plate.AllFinite()) continue;
        if (framed) {
            if (c > 2.0f)
                g.DrawFastDropShadow(plate.GetPadded(-4.0f), plate.GetPadded(c), std::min(0.35f * c, 9.0f), 16.0f,
                                     std::min(c, 28.0f));
        } else {
            g.FillRoundRect(ColorCharcoal, plate, 16.0f);
        }
        int p = page;
        // The second plate uses the pseudo pages that PlateName knows. The fold takes its tall
        // image below when the panel height exceeds 412.
        if (i == 1) p = fold && spec.panelHeight > 412.0f ? -2 : -1;
        const kit::IBitmap image = PlateBitmap(variant, p);
        // Only the last plate drawn decides whether panels are drawn as boxes below; a skipped
        // plate leaves the earlier value.
        lastPlateHasImage = image.W() >= 1;
        if (lastPlateHasImage) {
            g.DrawFittedBitmap(image, plate);
        } else {
            g.FillRoundRect(ColorSand, plate, 16.0f);
        }
        if (framed) {
            g.DrawRoundRect(kPlateEdge, plate.GetPadded(-0.5f), 16.0f, nullptr, 1.0f);
        } else {
            g.DrawRoundRect(ColorCharcoal, plate.GetPadded(-2.5f), 14.0f, nullptr, 5.0f);
        }
    }

    for (const LayoutRecord& rec : Layout(spec)) {
        if (!IsVisibleOn(rec.page, page)) continue;
        const IRECT r = RectOf(rec);
        switch (rec.kind) {
            case KindPanel:
                // A plate image carries its panels; only a missing plate shows them as boxes.
                if (lastPlateHasImage) break;
                if (rec.style == 1) {
                    g.FillRoundRect(ColorTealDeep, r, 14.0f);
                } else {
                    g.FillRoundRect(ColorPaper, r, 10.0f);
                    g.DrawRoundRect(ColorStone, r, 10.0f, nullptr, 1.2f);
                }
                break;
            case KindLabel: DrawLabel(g, rec, r); break;
            case KindStatusLine: DrawStatusLine(g, rec, r); break;
            case KindDivider: {
                IColor color = ColorStone;
                float width = 1.2f;
                if (rec.style == 1) {
                    color = ColorCream.WithAlpha(140), width = 1.5f;
                } else if (rec.style == 2) {
                    color = ColorCream.WithAlpha(114);
                }
                g.DrawLine(color, rec.x, rec.y, rec.x + rec.w, rec.y + rec.h, nullptr, width);
                break;
            }
            case KindLaneBadge: DrawLaneBadge(g, rec, r); break;
            case KindLaneHint: DrawLaneHint(g, rec, r); break;
            case KindWordmark:
                if (wordmark.W() > 0) g.DrawFittedBitmap(wordmark, r);
                break;
            case KindSeqLine: DrawSeqLine(g, rec, r); break;
            case KindReadout: DrawReadout(g, rec, r); break;
            default: break;  // controls draw themselves
        }
    }
}

// Each double is pushed as its bit pattern, so any change, even from 0 to -0, makes a new list.
// All parameters are included because labels, readouts, badges and the status text read many of
// them.
bool Body::DrawInputs(std::vector<std::uint64_t>& in) const {
    auto bits = [&in](double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        in.push_back(u);
    };
    const LayoutSpec& spec = mModel->GetLayoutSpec();
    for (float v : {spec.marginX, spec.marginY, spec.extraHeight, spec.panelHeight, spec.extraWidth}) bits(v);
    in.push_back(static_cast<std::uint32_t>(spec.variant));
    in.push_back(static_cast<std::uint32_t>(mModel->RequestedPage()));
    const IRECT& r = GetRECT();
    for (float v : {r.L, r.T, r.R, r.B}) bits(v);
    for (int i = 0; i < kNumParams; ++i) bits(mModel->ParamValue(i));
    const PublishedStatus& status = mModel->Status();
    bits(status.tempo.load(std::memory_order_relaxed));
    bits(status.bendSemitones.load(std::memory_order_relaxed));
    in.push_back(static_cast<std::uint32_t>(status.stepIndex.load(std::memory_order_relaxed)));
    for (int i = 0; i < 4; ++i) {
        in.push_back(status.stepEnabled[i].load(std::memory_order_relaxed));
        bits(status.stepSums[i].load(std::memory_order_relaxed));
    }
    in.push_back(mModel->SlotMatchesCurrent(0) ? 1 : mModel->SlotMatchesCurrent(1) ? 2 : 0);
    return true;
}

// The layout is rebuilt only when the spec differs from the one it was built for. The returned
// reference is valid until a call with a different spec.
const std::vector<LayoutRecord>& Body::Layout(const LayoutSpec& spec) {
    if (!mHasLayout || !(spec == mLayoutSpec)) {
        mLayout = BuildLayout(spec);
        mLayoutSpec = spec;
        mHasLayout = true;
    }
    return mLayout;
}

// Headings on dark ground get a spacing of 2 and an underline 4.47 sizes long, 1.6 sizes below. On
// light ground the spacing scales with the size, so a size of 20 gives 2.6. Other labels take
// style 1 as centred, 2 as right-aligned and any other as left.
void Body::DrawLabel(kit::IGraphics& g, const LayoutRecord& rec, const IRECT& r) {
    const IColor color = rec.onDark ? ColorCream : ColorInk;
    const float s = rec.size;
    if (IsSectionHeading(rec.name)) {
        if (rec.onDark) {
            DrawSpacedText(g, rec.name.c_str(), rec.x, rec.y, s, color, 2.0f);
            g.DrawLine(color, rec.x, rec.y + 1.6f * s, rec.x + 4.47f * s, rec.y + 1.6f * s, nullptr, 2.0f);
        } else {
            DrawSpacedText(g, rec.name.c_str(), rec.x, rec.y, s, color, s * 2.6f / 20.0f);
        }
        return;
    }
    const EAlign align = rec.style == 1 ? EAlign::Center : rec.style == 2 ? EAlign::Far : EAlign::Near;
    g.DrawText(RuleText(kFontMedium, s, color, align), rec.name.c_str(), r);
}

// Style 0 is lane 1 and any other style is lane 2. The ring's radius is half the height less 1,
// capped at 19, so a height of 30 gives 14 and 50 gives 19. The LED is lit when a target is
// chosen.
void Body::DrawLaneBadge(kit::IGraphics& g, const LayoutRecord& rec, const IRECT& r) {
    const int target = rec.style == 0 ? kBn1Target : kBn2Target;
    const float cy = rec.y + rec.h / 2.0f;
    // A badge lower than 2 px would give a negative radius.
    const float rr = std::max(0.0f, std::min(rec.h / 2.0f - 1.0f, 19.0f));
    const float cx = rec.x + rec.w - rr - 2.0f;
    DrawLed(g, rec.x + 11.0f, cy, std::min(0.58f * rr, 11.0f), Truncated(mModel->ParamValue(target)) > 0);
    g.DrawCircle(ColorCream, cx, cy, rr, nullptr, 2.0f);
    g.DrawText(RuleText(kFontBold, rec.size, ColorCream, EAlign::Center), rec.style == 0 ? "1" : "2",
               IRECT(cx - rr, cy - rr + 3.0f, cx + rr, cy + rr - 5.0f));
    (void)r;
}

// The hint shows only while the lane's target truncates to 0 or below.
void Body::DrawLaneHint(kit::IGraphics& g, const LayoutRecord& rec, const IRECT& r) {
    const int target = rec.style == 0 ? kBn1Target : kBn2Target;
    if (Truncated(mModel->ParamValue(target)) > 0) return;
    g.DrawText(RuleText(kFontMedium, rec.size, ColorSage, EAlign::Near), "Choose a target", r);
}

void Body::DrawStatusLine(kit::IGraphics& g, const LayoutRecord& rec, const IRECT& r) {
    // Everything FormatStatusLine reads (the host's kind is fixed for the plug-in's life).
    StatusInputs in;
    // The six values are stored by their bits, so the comparison below is bitwise, and the
    // static_assert keeps this array and the stored bits the same size.
    const double values[6] = {mModel->ParamValue(kSync), mModel->ParamValue(kTimeMs),
                              mModel->ParamValue(kDiv),  mModel->Status().tempo.load(std::memory_order_relaxed),
                              mModel->ParamValue(kMode), mModel->ParamValue(kMidiMode)};
    static_assert(sizeof values == sizeof in.bits);
    std::memcpy(in.bits, values, sizeof values);
    in.slot = mModel->SlotMatchesCurrent(0) ? 1 : mModel->SlotMatchesCurrent(1) ? 2 : 0;
    if (!mHasStatus || !(in == mStatusInputs)) {
        mStatusText = FormatStatusLine(*mModel);
        mStatusInputs = in;
        mHasStatus = true;
    }
    g.DrawText(RuleText(kFontMedium, rec.size, ColorInk, EAlign::Near), mStatusText.c_str(), r);
}

void Body::DrawReadout(kit::IGraphics& g, const LayoutRecord& rec, const IRECT& r) {
    const ReadoutText t = FormatReadout(*mModel, rec.style);
    g.DrawText(RuleText(kFontSemiBold, rec.size, t.highlighted ? ColorApricot : ColorSage,
                        rec.style == 0 ? EAlign::Near : EAlign::Far),
               t.text.c_str(), r);
}

// Four cells, BASE and steps 1 to 3, share the width left after the heading and a reserve of 9
// sizes. Each cell's natural width is its text plus 1.5 sizes for the LED and 22 px. The current
// step's cell is outlined in coral and its LED lit. Below 900 px of width the heading is dropped
// and a non-negligible bend is shown at the right end instead.
void Body::DrawSeqLine(kit::IGraphics& g, const LayoutRecord& rec, const IRECT& r) {
    const PublishedStatus& status = mModel->Status();
    const float d = rec.size;
    const float cy = (r.T + r.B) / 2.0f;
    float x = r.L;
    const bool narrow = r.W() < 900.0f;
    bool enabled[4];
    double sums[4];
    for (int i = 0; i < 4; ++i) {
        enabled[i] = status.stepEnabled[i].load(std::memory_order_relaxed);
        sums[i] = status.stepSums[i].load(std::memory_order_relaxed);
    }
    const StepLabels labels = BuildStepLabels(4, enabled, sums);
    const int current = status.stepIndex.load(std::memory_order_relaxed);
    const double bend = status.bendSemitones.load(std::memory_order_relaxed);

    if (!narrow) {
        DrawSpacedText(g, "SEQUENCE", x, cy - 0.6f * d, 0.8f * d, ColorCream, 2.0f);
        x += 8.5f * d;
    }
    std::string texts[4];
    texts[0] = "BASE  0 st";
    // A disabled step reads "off" in place of its step text.
    for (int i = 1; i < 4; ++i) texts[i] = std::to_string(i) + "  " + (labels.enabled[i] ? labels.stepText[i] : "off");
    const IText style(std::max(13.0f, 0.85f * d) * 1.2f, ColorCream, kFontSemiBold, EAlign::Near, kit::EVAlign::Middle);
    float natural[4], widths[4];
    for (int i = 0; i < 4; ++i) {
        IRECT bounds;
        natural[i] = g.MeasureText(style, texts[i].c_str(), bounds) + 1.5f * d + 4.0f + 18.0f;
    }
    SpreadColumns(r.W() - (x - r.L) - 9.0f * d, natural, widths);

    float xi = x;
    for (int i = 0; i < 4; ++i) {
        const float w = std::max(0.0f, widths[i]);
        // The 4 px left inset and 10 px right inset leave room for the arrow, and the right edge
        // never falls left of the left one.
        const IRECT cell(xi + 4.0f, cy - 0.95f * d, std::max(xi + 4.0f, xi + w - 10.0f), cy + 0.95f * d);
        if (i == current) {
            g.FillRoundRect(ColorCoral.WithAlpha(60), cell, 6.0f);
            g.DrawRoundRect(ColorCoral, cell, 6.0f, nullptr, 1.5f);
        }
        DrawLed(g, cell.L + 0.8f * d, cy, std::max(0.0f, 0.32f * d), i == current);
        IText t = style;
        t.mFGColor = labels.enabled[i] ? ColorCream : ColorTealLight;
        g.DrawText(t, texts[i].c_str(), IRECT(cell.L + 1.5f * d, cell.T, cell.R, cell.B));
        if (i < 3) DrawArrow(g, xi + w - 12.0f, cy, xi + w + 2.0f, cy, ColorTealLight, 1.5f, 6.0f);
        xi += w;
    }
    if (narrow && std::isfinite(bend) && std::fabs(bend) > 0.05) {
        IText t = style;
        t.mFGColor = ColorApricot;
        t.mAlign = EAlign::Far;
        g.DrawText(t, ("Bend " + FormatSemitoneReadout(bend)).c_str(), IRECT(xi, r.T, r.R, r.B));
    }
}
