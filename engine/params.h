#pragma once
#include <cstdint>
#include <string_view>

// The 69 automatable parameters. A row's index is the parameter's identity everywhere: the host's
// parameter identifier, the position in every array of 69 values and the value of its constant.
// Values are doubles in the parameter's own unit (Hz, ms, dB, semitones, 0..1); a list parameter holds
// its entry index, a toggle 0 or 1.

// The delay time's range, whatever sets it (Free Time, a division at a tempo, the steps' intervals, the
// modulation): the lines are clocked for no delay outside it.
inline constexpr double kMinDelaySeconds = 0.005;
inline constexpr double kMaxDelaySeconds = 32.0;

// A toggle's or switch's value reads as on from 0.5 up (the host may hand any value between).
inline bool On(double value) { return value >= 0.5; }

enum ParamKind : std::uint8_t { ParamContinuous = 0, ParamList = 1, ParamToggle = 2 };

struct ParamDef {
    const char* key;   // stable lower-case key, unique
    const char* name;  // display name shown by the host and the editor
    double minValue;
    double maxValue;
    double defaultValue;  // value after an engine reset and in the "Init" preset
    std::uint8_t kind;    // ParamKind
    std::int32_t count;   // list entries for lists and toggles, 0 for continuous parameters
    const char* labels;   // entry texts joined by " / ", or null (the interval lists' texts are made at registration)
    bool inSnapshot;      // stored and recalled by the A/B recall slots
};

enum ParamIndex : int {
    kMix = 0,
    kLpf = 1,
    kRegen = 2,
    kGlide = 3,
    kInt1 = 4,
    kInt2 = 5,
    kLenBase = 6,
    kLenInt1 = 7,
    kLenInt2 = 8,
    kDiv = 9,
    kTimeMs = 10,
    kSync = 11,
    kMode = 12,
    kSlowdown = 13,
    kHold = 14,
    kStepAdv = 15,
    kModSpeed = 16,
    kModDepth = 17,
    kModShape = 18,
    kModRand = 19,
    kWidth = 20,
    kStereo = 21,
    kCharacter = 22,
    kDrive = 23,
    kTrails = 24,
    kBypass = 25,
    kDuck = 26,
    kMidiMode = 27,
    kMidiRoot = 28,
    kIntFree = 29,
    kBn1Target = 30,
    kBn1Rate = 31,
    kBn1Depth = 32,
    kBn1Shape = 33,
    kBn2Target = 34,
    kBn2Rate = 35,
    kBn2Depth = 36,
    kBn2Shape = 37,
    kOut = 38,
    kInt1Free = 39,
    kInt2Free = 40,
    kInt3 = 41,
    kLenInt3 = 42,
    kInt3Free = 43,
    kFilterType = 44,
    kFilterPeak = 45,
    kStep1On = 46,
    kStep2On = 47,
    kStep3On = 48,
    kTap = 49,
    kRecallA = 50,
    kRecallB = 51,
    kStoreA = 52,
    kStoreB = 53,
    kPerfBendOn = 54,
    kPerfBend = 55,
    kPerfXyOn = 56,
    kPerfX = 57,
    kPerfY = 58,
    kPerfChoke = 59,
    kPerfCatchArm = 60,
    kPerfCatch = 61,
    kPerfLoopRec = 62,
    kPerfLoopPlay = 63,
    kPerfLoopClear = 64,
    kDirBase = 65,
    kDirInt1 = 66,
    kDirInt2 = 67,
    kDirInt3 = 68,
    kNumParams = 69,
};

// No range check: callers pass 0 .. kNumParams - 1.
const ParamDef& GetParamDef(int index);

// The index of the row with this key, or -1.
int FindParamByKey(std::string_view key);

// Index-clamped lookup tables. An index below 0 reads the first entry, one beyond the end the last.
std::int32_t IntervalSemitones(int index);  // 11 intervals, -24 .. +24 semitones
double StepLengthBeats(int index);          // 13 step lengths in beats, 8 .. 1/8, in "len_*" list order
double DivisionBeats(int index);            // 9 base-delay divisions in beats, in "div" list order

// A parameter set as the A/B slots and the engine's state model keep it.
struct RecallSlot {
    bool filled = false;
    double values[kNumParams] = {};
};
