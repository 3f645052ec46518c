/*
 * Checks what the host sees of a freshly built plugin from the KestrelTest fixture: identity,
 * channel layouts and editor size, then each registered parameter against the GetParamDef row of
 * the same index, the shape, step and unit of selected continuous parameters, and the texts the
 * host shows for list values. Two tests need no instance and call Kestrel's static helpers
 * directly: SplitLabels, which cuts a row's label string into display texts, and FitEditorScale,
 * which picks an editor scale from the work area. The last test pins the preset, page and gesture
 * state a new instance starts in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/plugin/kestrel_fixture.h"

namespace {

using kit::IParam;

TEST_F(KestrelTest, ConfigurationAsTheHostSeesIt) {
    EXPECT_EQ(plug->NParams(), 69);
    EXPECT_EQ(plug->NPresets(), 15);
    EXPECT_EQ(plug->GetPluginName(), "Cobalt Heron");
    EXPECT_EQ(plug->GetMfrName(), "Orchid Works");
    // 65536 is 0x00010000, so the major number 1 sits above the low 16 bits, matching the "1.0.0"
    // string.
    EXPECT_EQ(plug->GetPluginVersion(), 65536);
    EXPECT_EQ(plug->GetPluginVersionStr(), "1.0.0");
    // Each ID packs four character codes into one int, the first character in the top byte.
    EXPECT_EQ(plug->GetUniqueID(), ('C' << 24) | ('b' << 16) | ('H' << 8) | 'n');
    EXPECT_EQ(plug->GetMfrID(), ('O' << 24) | ('r' << 16) | ('W' << 8) | 'k');
    // These three answers agree with channelIOStr below: mono in or stereo in, always stereo out,
    // and never stereo into mono.
    EXPECT_TRUE(plug->LegalIO(1, 2));
    EXPECT_TRUE(plug->LegalIO(2, 2));
    EXPECT_FALSE(plug->LegalIO(2, 1));
    EXPECT_TRUE(plug->DoesMIDIIn());
    EXPECT_TRUE(plug->DoesStateChunks());
    EXPECT_EQ(plug->GetConfig().plugWidth, 1536);
    EXPECT_EQ(plug->GetConfig().plugHeight, 1024);
    EXPECT_EQ(plug->GetLatency(), 0);
    EXPECT_STREQ(plug->GetConfig().channelIOStr, "1-2 2-2");
}

TEST_F(KestrelTest, EveryParameterRegisteredFromItsRow) {
    // Walks all 69 parameters counted above, so a row added to the table without being registered
    // shows up here.
    for (int i = 0; i < kNumParams; ++i) {
        const ParamDef& def = GetParamDef(i);
        const IParam& p = *plug->GetParam(i);
        SCOPED_TRACE(def.key);
        EXPECT_EQ(p.GetName(), def.name);
        // Both the current value and the stored default must equal the row's default, so
        // registration moves no value away from it.
        EXPECT_EQ(p.Value(), def.defaultValue);
        EXPECT_EQ(p.GetDefault(), def.defaultValue);
        EXPECT_EQ(p.GetMin(), def.minValue);
        EXPECT_EQ(p.GetMax(), def.maxValue);
        // Only the unused filter type is kept from hosts.
        const int hidden = i == kFilterType ? IParam::kFlagCannotAutomate | IParam::kFlagHidden : 0;
        // Only these two bits are compared, so any other flag a parameter carries does not affect
        // the test.
        EXPECT_EQ(p.GetFlags() & (IParam::kFlagCannotAutomate | IParam::kFlagHidden), hidden);
        EXPECT_EQ(p.GetGroup(), "");
        if (def.kind == ParamContinuous) {
            // The MIDI root row is continuous in the table but is registered as an integer; every
            // other continuous row becomes a double.
            EXPECT_EQ(p.Type(), i == kMidiRoot ? IParam::kTypeInt : IParam::kTypeDouble);
            EXPECT_EQ(p.NDisplayTexts(), 0);
        } else {
            EXPECT_EQ(p.Type(), IParam::kTypeEnum);
            // A list of count entries has count - 1 steps; for example Sync, with the two texts
            // "free" and "host", has one step.
            EXPECT_EQ(p.GetStepCount(), def.count - 1);
            EXPECT_EQ(p.NDisplayTexts(), def.count);
            EXPECT_EQ(p.GetLabel(), "");
            // Rows without a labels string skip the text comparison; their texts are checked in
            // ListTextsAsTheHostShowsThem.
            if (def.labels) {
                const auto pieces = Kestrel::SplitLabels(def.labels);
                for (int k = 0; k < def.count; ++k) EXPECT_EQ(p.GetDisplay(k), pieces[static_cast<std::size_t>(k)]);
            }
        }
        // What the host reads back at the default is the default.
        EXPECT_NEAR(p.FromNormalized(p.GetDefaultNormalized()), def.defaultValue, 1e-9 * (def.maxValue - def.minValue));
        // Registration leaves the cache and the published values at the default.
        EXPECT_EQ(plug->CachedValue(i), def.defaultValue);
        // The audio-side published copy must match too, so a reader of publishedParams sees the
        // defaults before any edit arrives.
        EXPECT_EQ(plug->Status().publishedParams[i].load(), def.defaultValue);
    }
}

// Each case names the shape a continuous parameter maps its normalized value through, the step the
// host snaps to, and the label and unit it reports.
TEST_F(KestrelTest, ContinuousParametersHaveTheirShapeStepAndUnit) {
    struct Case {
        int index;
        IParam::Shape::Kind shape;
        double exponent;
        double step;
        const char* label;
        IParam::EParamUnit unit;
    };
    const Case cases[] = {
        {kLpf, IParam::Shape::kExp, 1, 1.0, "Hz", IParam::kUnitFrequency},
        {kGlide, IParam::Shape::kPowCurve, 3.0, 0.1, "ms", IParam::kUnitMilliseconds},
        {kTimeMs, IParam::Shape::kExp, 1, 0.1, "ms", IParam::kUnitMilliseconds},
        {kModSpeed, IParam::Shape::kExp, 1, 0.001, "Hz", IParam::kUnitFrequency},
        {kBn1Rate, IParam::Shape::kExp, 1, 0.001, "Hz", IParam::kUnitFrequency},
        {kBn2Rate, IParam::Shape::kExp, 1, 0.001, "Hz", IParam::kUnitFrequency},
        {kDrive, IParam::Shape::kLinear, 1, 0.1, "dB", IParam::kUnitDB},
        {kOut, IParam::Shape::kLinear, 1, 0.1, "dB", IParam::kUnitDB},
        {kInt1Free, IParam::Shape::kLinear, 1, 0.01, "st", IParam::kUnitCustom},
        {kPerfBend, IParam::Shape::kLinear, 1, 0.01, "st", IParam::kUnitCustom},
        {kMix, IParam::Shape::kLinear, 1, 0.001, "", IParam::kUnitCustom},
        {kBn2Depth, IParam::Shape::kLinear, 1, 0.001, "", IParam::kUnitCustom},
        {kPerfY, IParam::Shape::kLinear, 1, 0.001, "", IParam::kUnitCustom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetParamDef(c.index).key);
        const IParam& p = *plug->GetParam(c.index);
        EXPECT_EQ(p.GetShape().kind, c.shape);
        // The exponent only means something for a power curve, so it is compared for Glide alone.
        if (c.shape == IParam::Shape::kPowCurve) {
            EXPECT_EQ(p.GetShape().exponent, c.exponent);
        }
        // Steps are compared exactly, so each must be registered as the same double literal.
        EXPECT_EQ(p.GetStep(), c.step);
        EXPECT_EQ(p.GetLabel(), c.label);
        EXPECT_EQ(p.Unit(), c.unit);
    }
    // Halfway along an exponential range is the geometric middle: 300 .. 12000 Hz puts 1897 Hz there.
    EXPECT_NEAR(plug->GetParam(kLpf)->FromNormalized(0.5), std::sqrt(300.0 * 12000.0), 1e-9);
    // Glide's cube curve: halfway is an eighth of 4000 ms.
    EXPECT_NEAR(plug->GetParam(kGlide)->FromNormalized(0.5), 500.0, 1e-9);
}

// The value is an index into the list for list parameters; Int1 and Int3 run from -24 st at index
// 0 through 0 st at index 5 to +24 st at index 10.
TEST_F(KestrelTest, ListTextsAsTheHostShowsThem) {
    struct Case {
        int index;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {kSync, 1, "host"},     {kSync, 0, "free"},         {kDiv, 0, "1/16"},      {kDiv, 1, "⅛T"},
        {kDiv, 8, "1/1"},       {kLenBase, 0, "2/1"},       {kLenBase, 12, "1/32"}, {kLenInt1, 7, "1/4T"},
        {kInt1, 0, "-24 st"},   {kInt1, 4, "-2 st"},        {kInt1, 5, "0 st"},     {kInt1, 6, "+2 st"},
        {kInt3, 10, "+24 st"},  {kStepAdv, 1, "1"},         {kModShape, 3, "s&h"},  {kStereo, 1, "ping-pong"},
        {kMidiMode, 2, "step"}, {kFilterType, 5, "scream"}, {kMidiRoot, 60, "60"},  {kBypass, 1, "on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetParamDef(c.index).key);
        EXPECT_EQ(plug->GetParam(c.index)->GetDisplay(c.value), c.text);
    }
    // MIDI root has no list: its display is the integer itself, as "60" above shows, with "note"
    // as its label.
    const IParam& root = *plug->GetParam(kMidiRoot);
    EXPECT_EQ(root.Type(), IParam::kTypeInt);
    EXPECT_EQ(root.GetLabel(), "note");
    EXPECT_EQ(root.GetMin(), 0);
    EXPECT_EQ(root.GetMax(), 127);
    EXPECT_EQ(root.GetDefault(), 60);
}

// Only " / " separates pieces, so "1/16" keeps its slash; adjacent or trailing separators yield
// empty pieces, and an empty string gives one empty piece.
TEST(KestrelSplitLabels, CutsOnlyAtBlankSlashBlank) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"free / host", {"free", "host"}},
        {"1/16 / 1/1", {"1/16", "1/1"}},
        {"single", {"single"}},
        {"a /  / b", {"a", "", "b"}},
        {"a / ", {"a", ""}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Kestrel::SplitLabels(c.text), c.pieces);
    }
}

// Every case fits (height - 96) / 1024 clamped to 0.3 .. 0.72: 1040 high gives 944 / 1024, about
// 0.92, cut to 0.72; 300 high gives about 0.2, raised to 0.3. A zero, negative or NaN size falls
// back to 0.72.
TEST(KestrelEditorScale, FitsTheWorkAreaWithinLimits) {
    struct Case {
        float width, height, scale;
    };
    const Case cases[] = {
        {1920, 1040, 0.72f},                     // fits at 0.92, clamped
        {800, 600, (600.0f - 96.0f) / 1024.0f},  // height decides, about 0.49
        {400, 300, 0.3f},                        // clamped below
        {960, 520, (520.0f - 96.0f) / 1024.0f},  // 1920 x 1040 at 192 DPI, about 0.41
        {0, 1040, 0.72f},                        // unknown area
        {1920, -1, 0.72f},
        {std::nanf(""), 600, 0.72f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // EXPECT_FLOAT_EQ allows a few units in the last place, enough for the division in the
        // expected scales.
        EXPECT_FLOAT_EQ(Kestrel::FitEditorScale(c.width, c.height), c.scale);
    }
}

// A new instance sits on factory preset 0, "Init", with no file name and valid values equal to
// every row's default.
TEST_F(KestrelTest, StartsOnInitWithValidValues) {
    const PresetRecord preset = plug->CopyCurrentPreset();
    EXPECT_EQ(preset.kind, PresetFactory);
    EXPECT_EQ(preset.index, 0);
    EXPECT_EQ(preset.name, "Init");
    EXPECT_TRUE(preset.fileName.empty());
    EXPECT_TRUE(preset.valuesValid);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(preset.values[i], GetParamDef(i).defaultValue);
    // Besides the preset, the instance starts on the main page, with bend snapping on, a 412-pixel
    // panel and a two-bar loop.
    EXPECT_EQ(plug->RequestedPage(), PageMain);
    EXPECT_EQ(plug->Gestures().bendSnap.load(), 1);
    EXPECT_EQ(plug->GetLayoutSpec().panelHeight, 412);
    EXPECT_EQ(plug->LoopBars(), 2);
}

}  // namespace
