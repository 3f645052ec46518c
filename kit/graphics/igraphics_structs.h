#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

// The value types of the kit's drawing layer. Every coordinate is in design units (the editor's own
// 1536 x 1024 space); the surface maps them onto device pixels by its pixel scale.
namespace kit {

// A rectangle by its four edges. Contains is half-open: left <= x < right and top <= y < bottom, so two
// rectangles that share an edge never both contain a point on it.
struct IRECT {
    float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

    IRECT() = default;
    IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
    static IRECT MakeXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

    float W() const { return R - L; }
    float H() const { return B - T; }
    float MW() const { return 0.5f * (L + R); }
    float MH() const { return 0.5f * (T + B); }
    // No area (also true for an inverted rectangle).
    bool Empty() const { return !(R > L) || !(B > T); }
    // All four edges 0: the "no rectangle" value.
    bool IsZero() const { return L == 0.f && T == 0.f && R == 0.f && B == 0.f; }
    bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
    bool Contains(const IRECT& r) const { return r.L >= L && r.R <= R && r.T >= T && r.B <= B; }
    bool Intersects(const IRECT& r) const { return L < r.R && r.L < R && T < r.B && r.T < B; }
    bool AllFinite() const { return std::isfinite(L) && std::isfinite(T) && std::isfinite(R) && std::isfinite(B); }

    // Grown by d on every side (shrunk for a negative d).
    IRECT GetPadded(float d) const { return {L - d, T - d, R + d, B + d}; }
    IRECT GetPadded(float l, float t, float r, float b) const { return {L + l, T + t, R + r, B + b}; }
    IRECT GetTranslated(float dx, float dy) const { return {L + dx, T + dy, R + dx, B + dy}; }
    IRECT GetHShifted(float dx) const { return GetTranslated(dx, 0.f); }
    IRECT GetVShifted(float dy) const { return GetTranslated(0.f, dy); }
    IRECT Union(const IRECT& r) const {
        if (Empty()) return r;
        if (r.Empty()) return *this;
        return {std::min(L, r.L), std::min(T, r.T), std::max(R, r.R), std::max(B, r.B)};
    }
    // The common part; an all-zero rectangle when they do not overlap.
    IRECT Intersect(const IRECT& r) const {
        if (!Intersects(r)) return {};
        return {std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B)};
    }
    // Every edge multiplied by s (design units to pixels and back).
    IRECT GetScaled(float s) const { return {L * s, T * s, R * s, B * s}; }

    bool operator==(const IRECT&) const = default;
};

// A colour: alpha, red, green, blue, each 0-255 (alpha 255 is opaque). Not premultiplied.
struct IColor {
    int A = 255, R = 0, G = 0, B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

    // The same colour with alpha = opacity x 255 truncated, the opacity clamped to 0..1.
    IColor WithOpacity(float opacity) const {
        float o = std::isfinite(opacity) ? std::clamp(opacity, 0.f, 1.f) : 1.f;
        return {static_cast<int>(o * 255.f), R, G, B};
    }
    IColor WithAlpha(int alpha) const { return {std::clamp(alpha, 0, 255), R, G, B}; }
    // Every channel clamped to 0..255 (the renderer clamps this way too).
    IColor Clamped() const {
        return {std::clamp(A, 0, 255), std::clamp(R, 0, 255), std::clamp(G, 0, 255), std::clamp(B, 0, 255)};
    }

    bool operator==(const IColor&) const = default;
};

inline constexpr IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline constexpr IColor COLOR_BLACK(255, 0, 0, 0);
inline constexpr IColor COLOR_WHITE(255, 255, 255, 255);

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

// A text style. mSize is the font's size in design units (the em height); mAngle is 0 or -90 degrees
// (-90 reads upwards; other angles draw but are not laid out for). The two text-entry colours are what
// the kit's text entry uses when it is opened with this style.
struct IText {
    float mSize = 14.f;
    IColor mFGColor = COLOR_BLACK;
    std::string mFont = "Roboto-Regular";
    EAlign mAlign = EAlign::Center;
    EVAlign mVAlign = EVAlign::Middle;
    float mAngle = 0.f;
    IColor mTextEntryBGColor = COLOR_WHITE;
    IColor mTextEntryFGColor = COLOR_BLACK;

    IText() = default;
    IText(float size, const IColor& color = COLOR_BLACK, const char* font = nullptr, EAlign align = EAlign::Center,
          EVAlign valign = EVAlign::Middle, float angle = 0.f)
        : mSize(size), mFGColor(color), mFont(font ? font : "Roboto-Regular"), mAlign(align), mVAlign(valign),
          mAngle(angle) {}
};

// A colour stop of a gradient: offset 0..1 along the gradient.
struct IColorStop {
    IColor mColor;
    float mOffset = 0.f;
};

enum class EPatternType { Solid, Linear, Radial };

// What a path is filled or stroked with: one colour, or a linear or radial gradient with up to
// kMaxStops stops (further stops are dropped). Gradient geometry is in design units under the transform
// in force when the pattern is used. Outside the first and last stop the end colours continue (pad).
struct IPattern {
    static constexpr int kMaxStops = 16;

    EPatternType mType = EPatternType::Solid;
    // Linear: from (x1, y1) to (x2, y2). Radial: centre (x1, y1), radius r.
    float x1 = 0.f, y1 = 0.f, x2 = 0.f, y2 = 0.f, r = 0.f;
    std::array<IColorStop, kMaxStops> mStops{};
    int mNStops = 0;

    IPattern() { AddStop(COLOR_BLACK, 0.f); }
    IPattern(const IColor& color) { AddStop(color, 0.f); }  // implicit: a colour is a solid pattern

    static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2,
                                         std::initializer_list<IColorStop> stops = {}) {
        IPattern p(EPatternType::Linear);
        p.x1 = x1, p.y1 = y1, p.x2 = x2, p.y2 = y2;
        for (const IColorStop& s : stops) p.AddStop(s.mColor, s.mOffset);
        return p;
    }
    // Vertical: from the middle of the top edge to the middle of the bottom edge of bounds.
    static IPattern CreateVerticalGradient(const IRECT& bounds, std::initializer_list<IColorStop> stops = {}) {
        return CreateLinearGradient(bounds.MW(), bounds.T, bounds.MW(), bounds.B, stops);
    }
    static IPattern CreateRadialGradient(float cx, float cy, float radius,
                                         std::initializer_list<IColorStop> stops = {}) {
        IPattern p(EPatternType::Radial);
        p.x1 = cx, p.y1 = cy, p.r = radius;
        for (const IColorStop& s : stops) p.AddStop(s.mColor, s.mOffset);
        return p;
    }

    // Adds a stop; false once kMaxStops are held. The offset is clamped to 0..1.
    bool AddStop(const IColor& color, float offset) {
        if (mNStops >= kMaxStops) return false;
        float o = std::isfinite(offset) ? std::clamp(offset, 0.f, 1.f) : 0.f;
        mStops[mNStops++] = {color, o};
        return true;
    }
    int NStops() const { return mNStops; }
    const IColorStop& GetStop(int i) const { return mStops[i]; }
    // The colour of a solid pattern (the first stop).
    IColor GetColor() const { return mNStops > 0 ? mStops[0].mColor : COLOR_BLACK; }

private:
    explicit IPattern(EPatternType type) : mType(type) {}
};

enum class ELineCap { Butt, Round, Square };
enum class ELineJoin { Miter, Round, Bevel };
enum class EFillRule { Winding, EvenOdd };

// How a path is stroked. The kit's default is butt caps and mitre joins with a mitre limit of 10, no
// dash. A dash is up to 8 lengths (on, off, on ...) in design units; non-positive lengths end it.
struct IStrokeOptions {
    ELineCap mCapOption = ELineCap::Butt;
    ELineJoin mJoinOption = ELineJoin::Miter;
    float mMiterLimit = 10.f;
    std::array<float, 8> mDash{};
    int mNDash = 0;
    float mDashOffset = 0.f;
    // Keep the current path after the stroke (otherwise it is cleared).
    bool mPreserve = false;

    void SetDash(std::initializer_list<float> lengths, float offset = 0.f) {
        mNDash = 0;
        for (float l : lengths) {
            if (mNDash >= 8 || !(l > 0.f) || !std::isfinite(l)) break;
            mDash[mNDash++] = l;
        }
        mDashOffset = std::isfinite(offset) ? offset : 0.f;
    }
};

struct IFillOptions {
    EFillRule mFillRule = EFillRule::Winding;
    // Keep the current path after the fill (otherwise it is cleared).
    bool mPreserve = false;
};

// The blend of a drawing call: a weight (opacity) 0..1 that multiplies the call's alpha. Only the
// normal (source-over) mode exists. A null blend pointer means weight 1.
struct IBlend {
    float mWeight = 1.f;
    IBlend() = default;
    explicit IBlend(float weight) : mWeight(weight) {}
};

// The modifiers of a mouse or touch event: left and right button, shift, control (the command key on
// other systems), and the touch identifier: 0 for the mouse, a distinct non-zero value per finger.
struct IMouseMod {
    bool L = false, R = false, S = false, C = false;
    int64_t touchID = 0;

    IMouseMod() = default;
    IMouseMod(bool l, bool r = false, bool s = false, bool c = false, int64_t touch = 0)
        : L(l), R(r), S(s), C(c), touchID(touch) {}
    bool IsTouch() const { return touchID != 0; }
};

// Keys that the kit's text entry and popup menu act on; anything else reaches them as text input.
// SelectAll is the platform's select-all chord (Ctrl+A), which the window back-end reports as a key.
enum class EVirtualKey { None, Return, Escape, Backspace, Delete, Left, Right, Home, End, Up, Down, Tab, SelectAll };

// Parameter link helpers.
inline constexpr int kNoParameter = -1;
inline constexpr int kNoValIdx = -1;
inline constexpr int kNoTag = -1;

}  // namespace kit
