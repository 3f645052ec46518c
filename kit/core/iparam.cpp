/*
 * Implements parameter registration, clamping, normalised mapping and display. Init cleans the
 * range, step and shape before it computes the default, so later calls can rely on a finite min at
 * or below max and a usable shape. Set and SetNormalized both pass through Constrain and Store.
 * Store bumps the shared change counter only when the stored bits differ.
 */
#include "kit/core/iparam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kit {

namespace {
// Whole values round halves away from zero, as everywhere in the system.
double RoundHalfAway(double x) { return std::round(x); }
}  // namespace

void IParam::Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit) {
    mType = type;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mFlags = flags;
    mUnit = unit;
    // A non-finite minimum becomes 0. A non-finite maximum collapses onto the minimum, leaving a
    // range of 0, for which ToNormalized gives 0.
    if (!std::isfinite(minVal)) minVal = 0;
    if (!std::isfinite(maxVal)) maxVal = minVal;
    if (minVal > maxVal) std::swap(minVal, maxVal);
    mMin = minVal;
    mMax = maxVal;
    mStep = step > 0 ? step : 0;
    mShape = shape;
    // The exponential curve takes log(value / min) and needs min above 0. With min = 0 the
    // parameter uses the linear curve instead.
    if (mShape.kind == Shape::kExp && mMin <= 0) mShape = ShapeLinear();
    if (mShape.kind == Shape::kPowCurve && !(mShape.exponent > 0)) mShape.exponent = 1.0;
    mDisplayTexts.clear();
    // This must come after mType, mMin and mMax are set, because Constrain reads all three.
    mDefault = std::isfinite(defaultVal) ? Constrain(defaultVal) : mMin;
    Store(mDefault);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit) {
    Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, group, shape, unit);
}

void IParam::InitEnum(const char* name, int defaultVal, int nEnums, const char* label, int flags, const char* group) {
    // nEnums = 3 gives the range 0..2. nEnums of 0 or below gives the single entry 0.
    Init(kTypeEnum, name, defaultVal, 0, std::max(nEnums, 1) - 1, 1, label, flags | kFlagStepped, group, ShapeLinear(),
         kUnitCustom);
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label, int flags,
                     const char* group) {
    Init(kTypeInt, name, defaultVal, minVal, maxVal, 1, label, flags, group, ShapeLinear(), kUnitCustom);
}

double IParam::Constrain(double value) const {
    value = std::clamp(value, mMin, mMax);
    // std::round sends halves away from zero: 2.5 becomes 3, -2.5 becomes -3.
    if (mType == kTypeInt || mType == kTypeEnum || mType == kTypeBool) value = RoundHalfAway(value);
    return value;
}

void IParam::SetDisplayText(double value, const char* text) {
    for (auto& entry : mDisplayTexts) {
        // An exact double match, so only the same value replaces an entry.
        if (entry.value == value) {
            entry.text = text ? text : "";
            return;
        }
    }
    mDisplayTexts.push_back({value, text ? text : ""});
}

void IParam::Set(double value) {
    if (!std::isfinite(value)) return;
    Store(Constrain(value));
}

void IParam::SetNormalized(double normalized) {
    if (!std::isfinite(normalized)) return;
    // Example: an integer 0..10 at 3, echoed 0.3, compares equal and is not stored again.
    if (ToNormalized(Value()) == normalized) return;
    Store(FromNormalized(normalized));
}

void IParam::Store(double value) {
    const double old = mValue.exchange(value, std::memory_order_relaxed);
    // By the bits: -0 after +0, or one NaN after another, counts as a change; a reader only reads again.
    std::uint64_t a, b;
    std::memcpy(&a, &old, sizeof a);
    std::memcpy(&b, &value, sizeof b);
    if (mChanges && a != b) mChanges->fetch_add(1, std::memory_order_release);
}

double IParam::ToNormalized(double value) const {
    if (!std::isfinite(value)) value = mDefault;
    const double range = mMax - mMin;
    // A zero range would divide by zero below.
    if (range <= 0) return 0;
    value = std::clamp(value, mMin, mMax);
    double n = 0;
    switch (mShape.kind) {
        case Shape::kLinear: n = (value - mMin) / range; break;
        // Example: 20..20000 at 200 gives log(10) / log(1000), about 0.333.
        case Shape::kExp: n = std::log(value / mMin) / std::log(mMax / mMin); break;
        // The inverse of the power curve. With exponent 2 on 0..100, the value 25 gives 0.25^0.5 =
        // 0.5.
        case Shape::kPowCurve: n = std::pow((value - mMin) / range, 1.0 / mShape.exponent); break;
    }
    // Guards against floating-point error pushing the result slightly out of 0..1.
    return std::clamp(n, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
    if (!std::isfinite(normalized)) return mDefault;
    const double n = std::clamp(normalized, 0.0, 1.0);
    const double range = mMax - mMin;
    double value = mMin;
    switch (mShape.kind) {
        case Shape::kLinear: value = mMin + range * n; break;
        case Shape::kExp: value = mMin * std::pow(mMax / mMin, n); break;
        case Shape::kPowCurve: value = mMin + range * std::pow(n, mShape.exponent); break;
    }
    // Rounds integer types. On 0..10, a normalised 0.26 gives 2.6, which becomes 3.
    return Constrain(value);
}

const char* IParam::GetDisplayText(double value) const {
    if (!std::isfinite(value)) return nullptr;
    // Rounded before the lookup, so 1.4 finds the text registered for 1.
    const double whole = RoundHalfAway(value);
    for (const auto& entry : mDisplayTexts)
        if (entry.value == whole) return entry.text.c_str();
    return nullptr;
}

std::string IParam::GetDisplay(double value) const {
    if (mType == kTypeEnum || mType == kTypeBool || mType == kTypeInt) {
        const double whole = Constrain(std::isfinite(value) ? value : mDefault);
        if (const char* text = GetDisplayText(whole)) return text;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(whole));
        return buf;
    }
    if (!std::isfinite(value)) value = mDefault;
    int decimals = 0;
    // Counts the multiplications by 10 until the step is whole. Step 0.01 gives 2 decimals, 0.5
    // gives 1, and 1 gives 0.
    for (double s = mStep; decimals < 6 && s > 0 && std::fabs(s - std::round(s)) > 1e-9; s *= 10) ++decimals;
    if (mStep <= 0) decimals = 6;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::clamp(value, mMin, mMax));
    return buf;
}

int IParam::GetStepCount() const {
    // The range cast to int. For an enumeration of three entries this is 2.
    if (mType == kTypeEnum || mType == kTypeInt || mType == kTypeBool) return static_cast<int>(mMax - mMin);
    return 0;
}

}  // namespace kit
