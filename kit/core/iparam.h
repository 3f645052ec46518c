#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// One automatable parameter as the host and the editor see it. Its value is kept in the parameter's own
// unit (Hz, ms, dB, an entry index ...) in an atomic, so the host's thread, the editor and the audio
// thread may read it at any time; writers are the kit's edit paths.
//
// Normalised values run 0..1 and map onto the range through the parameter's shape. Both directions clamp:
// a value outside the range maps as the nearest end, a normalised value outside 0..1 likewise. Integer
// and enumerated parameters map to whole values (nearest, halves away from zero).
class IParam {
public:
    enum EParamType { kTypeNone = 0, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

    // Unit kinds a host may use to show or edit the value; the kit itself only stores them.
    enum EParamUnit { kUnitCustom = 0, kUnitFrequency, kUnitMilliseconds, kUnitDB, kUnitPercentage, kUnitSeconds };

    // kFlagHidden: never offered to a host's lists (a parameter kept only so that stored states keep their
    // slots); give it with kFlagCannotAutomate.
    enum EFlags { kFlagsNone = 0, kFlagCannotAutomate = 1, kFlagStepped = 2, kFlagHidden = 4 };

    // The curve between normalised and real values.
    struct Shape {
        enum Kind { kLinear, kExp, kPowCurve };
        Kind kind = kLinear;
        double exponent = 1.0;  // power curve only: value = min + range * n^exponent
    };
    // value = min + (max - min) * n
    struct ShapeLinear : Shape {
        ShapeLinear() { kind = kLinear; }
    };
    // value = min * (max / min)^n; equal ratios per equal travel. Needs min > 0: with a minimum at or
    // below 0 the parameter falls back to the linear curve.
    struct ShapeExp : Shape {
        ShapeExp() { kind = kExp; }
    };
    // value = min + (max - min) * n^exponent; an exponent that is not above 0 counts as 1.
    struct ShapePowCurve : Shape {
        explicit ShapePowCurve(double shapeExponent) {
            kind = kPowCurve;
            exponent = shapeExponent;
        }
    };

    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // Registration. Each sets the value to the default (clamped to the range). A minimum above the maximum
    // is swapped. A step that is not above 0 counts as "no step".
    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", int flags = 0, const char* group = "", const Shape& shape = ShapeLinear(),
                    EParamUnit unit = kUnitCustom);
    // Entries 0 .. nEnums - 1 (at least one); display texts are set per entry afterwards. The kit adds
    // kFlagStepped to the given flags, so a host shows the parameter as a list.
    void InitEnum(const char* name, int defaultVal, int nEnums, const char* label = "", int flags = 0,
                  const char* group = "");
    void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "", int flags = 0,
                 const char* group = "");

    // The text shown for the whole value `value` (an entry of an enumerated parameter). Setting the same
    // value twice replaces the text. Registration time only (allocates).
    void SetDisplayText(double value, const char* text);

    // Current value in the parameter's own unit.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const { return static_cast<int>(Value()); }
    // Sets the value clamped to the range (whole values for integer and enumerated parameters). A value
    // that is not finite is refused and the parameter keeps its value.
    void Set(double value);
    void SetToDefault() { Set(mDefault); }
    // Sets from a normalised value. When the parameter already sits at exactly that normalised value it
    // keeps its value, so an editor echo of the current position never drifts a value through rounding.
    void SetNormalized(double normalized);
    double GetNormalized() const { return ToNormalized(Value()); }

    // The counter that every change of the value bumps (release, after the value is stored), so that a
    // reader can tell "nothing changed" from one number (IPluginBase counts for all its parameters).
    // Set before the parameter is shared between threads; none by default.
    void SetChangeCounter(std::atomic<std::uint64_t>* counter) { mChanges = counter; }

    double ToNormalized(double value) const;         // clamps; a non-finite value gives the default's position
    double FromNormalized(double normalized) const;  // clamps; a non-finite input gives the default

    // Text of the value as a host shows it: the entry's display text if it has one, else the number
    // (whole for integer and enumerated parameters; as many decimals as the step has, at most 6).
    std::string GetDisplay(double value) const;
    std::string GetDisplay() const { return GetDisplay(Value()); }
    // The display text registered for this whole value, or null.
    const char* GetDisplayText(double value) const;
    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }

    const std::string& GetName() const { return mName; }
    const std::string& GetLabel() const { return mLabel; }
    const std::string& GetGroup() const { return mGroup; }
    EParamType Type() const { return mType; }
    EParamUnit Unit() const { return mUnit; }
    const Shape& GetShape() const { return mShape; }
    int GetFlags() const { return mFlags; }
    double GetDefault() const { return mDefault; }
    double GetDefaultNormalized() const { return ToNormalized(mDefault); }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    // Number of steps between min and max for a host's stepped controls: entries - 1 for enumerated,
    // max - min for integer parameters, 0 (continuous) for doubles.
    int GetStepCount() const;

private:
    void Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
              const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit);
    double Constrain(double value) const;
    void Store(double value);

    struct DisplayText {
        double value;
        std::string text;
    };

    EParamType mType = kTypeNone;
    EParamUnit mUnit = kUnitCustom;
    Shape mShape;
    std::string mName, mLabel, mGroup;
    double mMin = 0, mMax = 1, mDefault = 0, mStep = 0;
    int mFlags = 0;
    std::vector<DisplayText> mDisplayTexts;
    std::atomic<double> mValue{0.0};
    std::atomic<std::uint64_t>* mChanges = nullptr;
};

}  // namespace kit
