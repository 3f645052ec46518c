// The built bundle with the effect in it, loaded with dlopen and driven through the VST3 interfaces only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/params.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tests/vst3/module_loader.h"
#include "tests/vst3/vst3_host.h"

namespace {

using namespace heron::test;

constexpr double kRate = 48000;

// One instance of the bundle's class: initialised, buses arranged, set up and active.
class Instance {
public:
    explicit Instance(SpeakerArrangement input = SpeakerArr::kStereo, int32 sampleSize = kSample64,
                      int maxBlock = 4096) {
        IPluginFactory* factory = Factory();
        PClassInfo info;
        factory->getClassInfo(0, &info);
        void* obj = nullptr;
        factory->createInstance(info.cid, IComponent::iid, &obj);
        factory->release();
        component = static_cast<IComponent*>(obj);
        if (!component) return;
        component->queryInterface(IAudioProcessor::iid, &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        component->queryInterface(IEditController::iid, &obj);
        controller = static_cast<IEditController*>(obj);
        component->initialize(nullptr);
        SpeakerArrangement in = input, out = SpeakerArr::kStereo;
        processor->setBusArrangements(&in, 1, &out, 1);
        nIn = input == SpeakerArr::kMono ? 1 : 2;
        ProcessSetup setup{kRealtime, sampleSize, maxBlock, kRate};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }
    ~Instance() {
        if (!component) return;
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
        controller->release();
        processor->release();
        component->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Sets a parameter in its own unit, as the host's generic editor would.
    void Set(ParamID id, double plain) {
        controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain));
    }

    // Runs `frames` frames of the input signal from frame `start` on; appends the outputs to outL/outR.
    template <typename Sample>
    void Run(int frames, const std::function<double(long)>& signal, ParamChanges* changes = nullptr,
             EventList* events = nullptr) {
        Buffers<Sample> io(nIn, 2, std::max(frames, 1));
        for (int c = 0; c < nIn; ++c)
            for (int k = 0; k < frames; ++k)
                io.in[c][k] = static_cast<Sample>(signal(position + k) * (c == 0 ? 1.0 : 0.5));
        ProcessData data = io.Data(frames);
        data.inputParameterChanges = changes;
        data.inputEvents = events;
        EXPECT_EQ(processor->process(data), kResultOk);
        for (int k = 0; k < frames; ++k) {
            outL.push_back(io.out[0][k]);
            outR.push_back(io.out[1][k]);
        }
        position += frames;
    }

    static IPluginFactory* Factory() {
        static void* module = [] {
            void* handle = OpenModule();
            if (handle) EnterModule(handle);
            return handle;
        }();
        return reinterpret_cast<GetFactoryProc>(ModuleSymbol(module, "GetPluginFactory"))();
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    int nIn = 2;
    long position = 0;
    std::vector<double> outL, outR;
};

double Impulses(long frame) { return frame % 9600 == 0 ? 1.0 : 0.0; }
double Sine500(long frame) { return 0.5 * std::sin(2 * std::numbers::pi * 500.0 * frame / kRate); }

std::u16string Text(const String128 s) {
    std::u16string out;
    for (int i = 0; i < 128 && s[i]; ++i) out += static_cast<char16_t>(s[i]);
    return out;
}
std::u16string U16(const std::string& utf8) {
    // Enough for the table's texts: ASCII, the vulgar fractions and the ampersand.
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(" / ", from)) != std::string::npos; from = at + 3)
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

TEST(Vst3Effect, ParametersAsTheHostShowsThem) {
    Instance fx;
    ASSERT_NE(fx.component, nullptr);
    ASSERT_GE(fx.controller->getParameterCount(), kNumParams + 1);
    for (int i = 0; i < kNumParams; ++i) {
        const ParamDef& def = GetParamDef(i);
        SCOPED_TRACE(def.key);
        ParameterInfo info;
        ASSERT_EQ(fx.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(Text(info.title), U16(def.name));
        // The unused filter type keeps its slot but is kept from the host's lists and automation.
        const bool offered = i != kFilterType;
        EXPECT_EQ((info.flags & ParameterInfo::kCanAutomate) != 0, offered);
        EXPECT_EQ((info.flags & ParameterInfo::kIsHidden) != 0, !offered);
        const bool list = def.kind != ParamContinuous;
        EXPECT_EQ(info.stepCount, list ? def.count - 1 : i == kMidiRoot ? 127 : 0);
        EXPECT_NEAR(fx.controller->normalizedParamToPlain(i, 0.0), def.minValue, 1e-9);
        EXPECT_NEAR(fx.controller->normalizedParamToPlain(i, 1.0), def.maxValue, 1e-9);
        EXPECT_NEAR(fx.controller->normalizedParamToPlain(i, info.defaultNormalizedValue), def.defaultValue, 1e-6);
        EXPECT_NEAR(fx.controller->getParamNormalized(i), info.defaultNormalizedValue, 1e-12);

        const char* units = "";
        if (i == kLpf || i == kModSpeed || i == kBn1Rate || i == kBn2Rate) units = "Hz";
        if (i == kGlide || i == kTimeMs) units = "ms";
        if (i == kDrive || i == kOut) units = "dB";
        if (i == kMidiRoot) units = "note";
        if (i == kInt1Free || i == kInt2Free || i == kInt3Free || i == kPerfBend) units = "st";
        EXPECT_EQ(Text(info.units), U16(units));

        if (!list) continue;
        EXPECT_TRUE(info.flags & ParameterInfo::kIsList);
        for (int k = 0; k < def.count; ++k) {
            const double normalized = static_cast<double>(k) / (def.count - 1);
            String128 text{};
            ASSERT_EQ(fx.controller->getParamStringByValue(i, normalized, text), kResultOk);
            // The interval lists name their intervals as the editor does (checked below); each entry's
            // text reads back as that entry.
            if (def.labels) {
                EXPECT_EQ(Text(text), U16(Split(def.labels)[static_cast<std::size_t>(k)])) << "entry " << k;
            }
            ParamValue back = -1;
            ASSERT_EQ(fx.controller->getParamValueByString(i, text, back), kResultOk) << "entry " << k;
            EXPECT_NEAR(back, normalized, 1e-9) << "entry " << k;
        }
    }
    // One bypass for the host: the effect's own "Bypass", flagged as the host's bypass, and no other
    // parameter of that title.
    std::vector<ParamID> bypasses, titled;
    for (int32 i = 0; i < fx.controller->getParameterCount(); ++i) {
        ParameterInfo info;
        ASSERT_EQ(fx.controller->getParameterInfo(i, info), kResultOk);
        if (info.flags & ParameterInfo::kIsBypass) bypasses.push_back(info.id);
        if (Text(info.title) == u"Bypass") titled.push_back(info.id);
    }
    EXPECT_EQ(bypasses, std::vector<ParamID>{kBypass});
    EXPECT_EQ(titled, std::vector<ParamID>{kBypass});
}

// A host shows and reads values with the editor's texts, not the bare numbers of the parameter table.
TEST(Vst3Effect, TheHostShowsAndReadsValuesAsTheEditorDoes) {
    Instance fx;
    ASSERT_NE(fx.component, nullptr);
    struct Case {
        int param;
        double plain;
        const char16_t* shown;
    };
    const Case cases[] = {
        {kMix, 0.45, u"45 %"},    {kRegen, 0.3, u"30 %"},   {kLpf, 4500.0, u"4.5 kHz"},
        {kLpf, 300.0, u"300 Hz"}, {kOut, -3.0, u"-3.0 dB"}, {kGlide, 0.0, u"Instant"},
        {kMidiRoot, 60.0, u"C3"}, {kInt1, 7.0, u"+4 th"},   {kInt2, 10.0, u"+2 oct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetParamDef(c.param).key);
        const double normalized = fx.controller->plainParamToNormalized(c.param, c.plain);
        String128 text{};
        ASSERT_EQ(fx.controller->getParamStringByValue(c.param, normalized, text), kResultOk);
        EXPECT_EQ(Text(text), std::u16string(c.shown));
        // What the host shows reads back as the same value.
        ParamValue back = -1;
        ASSERT_EQ(fx.controller->getParamValueByString(c.param, text, back), kResultOk);
        EXPECT_NEAR(fx.controller->normalizedParamToPlain(c.param, back), c.plain, 1e-6);
    }
    // Typed as the editor's value prompt takes it.
    struct Typed {
        int param;
        const char16_t* text;
        double plain;
    };
    const Typed typed[] = {
        {kMix, u"72", 0.72}, {kMix, u"72%", 0.72}, {kLpf, u"4,5 kHz", 4500.0}, {kLpf, u"4500 Hz", 4500.0}};
    for (const Typed& t : typed) {
        String128 text{};
        std::u16string in(t.text);
        std::copy(in.begin(), in.end(), text);
        ParamValue v = -1;
        ASSERT_EQ(fx.controller->getParamValueByString(t.param, text, v), kResultOk);
        EXPECT_NEAR(fx.controller->normalizedParamToPlain(t.param, v), t.plain, 1e-6);
    }
    String128 junk{};
    std::u16string nonsense(u"loud");
    std::copy(nonsense.begin(), nonsense.end(), junk);
    ParamValue v = 0;
    EXPECT_NE(fx.controller->getParamValueByString(kMix, junk, v), kResultOk);
}

TEST(Vst3Effect, TheBuiltInPresetsAreItsProgramList) {
    Instance fx;
    void* obj = nullptr;
    ASSERT_EQ(fx.controller->queryInterface(IUnitInfo::iid, &obj), kResultOk);
    auto* units = static_cast<IUnitInfo*>(obj);
    ProgramListInfo list;
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    ASSERT_EQ(list.programCount, 15);
    std::set<std::u16string> names;
    for (int i = 0; i < list.programCount; ++i) {
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, i, name), kResultOk);
        EXPECT_FALSE(Text(name).empty()) << i;
        names.insert(Text(name));
    }
    EXPECT_EQ(names.size(), 15u);
    String128 first{};
    units->getProgramName(list.id, 0, first);
    EXPECT_EQ(Text(first), u"Init");
    EXPECT_NE(units->getProgramName(list.id, 15, first), kResultOk);
    ParameterInfo program;
    ASSERT_EQ(fx.controller->getParameterInfo(kNumParams, program), kResultOk);  // after the effect's own
    EXPECT_TRUE(program.flags & ParameterInfo::kIsProgramChange);
    EXPECT_EQ(program.stepCount, 14);
    units->release();

    // Selecting a factory preset changes the sound; "Init" brings every parameter a preset sets back to
    // its default.
    const auto changedFromDefault = [&] {
        int changed = 0;
        for (int i = 0; i < kNumParams; ++i)
            changed += std::fabs(fx.controller->normalizedParamToPlain(i, fx.controller->getParamNormalized(i)) -
                                 GetParamDef(i).defaultValue) > 1e-9;
        return changed;
    };
    ASSERT_EQ(changedFromDefault(), 0);
    for (int p = 1; p < 15; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(fx.controller->setParamNormalized(program.id, p / 14.0), kResultOk);
        EXPECT_GT(changedFromDefault(), 0);
    }
    ASSERT_EQ(fx.controller->setParamNormalized(program.id, 0.0), kResultOk);
    EXPECT_EQ(changedFromDefault(), 0);
}

TEST(Vst3Effect, EveryBlockSizeIn32And64BitsGivesTheSameSound) {
    const std::vector<int> sizes = {0, 1, 2, 3, 63, 64, 65, 511, 512, 513, 1000, 1024, 4095, 4096, 0, 17};
    for (const SpeakerArrangement input : {SpeakerArr::kStereo, SpeakerArr::kMono}) {
        SCOPED_TRACE(input == SpeakerArr::kMono ? "mono" : "stereo");
        Instance whole(input, kSample64), pieces64(input, kSample64), pieces32(input, kSample32);
        for (Instance* fx : {&whole, &pieces64, &pieces32}) {
            fx->Set(kSync, 0);
            fx->Set(kTimeMs, 40);
            fx->Set(kMix, 1.0);
        }
        long total = 0;
        for (const int frames : sizes) {
            pieces64.Run<double>(frames, Impulses);
            pieces32.Run<float>(frames, Impulses);
            total += frames;
        }
        for (long done = 0; done < total; done += 4096)
            whole.Run<double>(static_cast<int>(std::min<long>(4096, total - done)), Impulses);
        ASSERT_EQ(pieces64.outL.size(), static_cast<std::size_t>(total));
        double energy = 0;
        for (long k = 0; k < total; ++k) {
            ASSERT_TRUE(std::isfinite(pieces64.outL[k]) && std::isfinite(pieces64.outR[k]));
            ASSERT_EQ(pieces64.outL[k], whole.outL[k]) << k;
            ASSERT_EQ(pieces64.outR[k], whole.outR[k]) << k;
            ASSERT_NEAR(pieces32.outL[k], whole.outL[k], 1e-6) << k;
            energy += whole.outL[k] * whole.outL[k] + whole.outR[k] * whole.outR[k];
        }
        EXPECT_GT(energy, 1e-3);  // the echoes of the impulses came out
    }
}

TEST(Vst3Effect, AutomationReachesTheEngineAtItsSampleOffset) {
    const auto prepared = [] {
        auto fx = std::make_unique<Instance>();
        fx->Set(kSync, 0);
        fx->Set(kTimeMs, 30);
        fx->Set(kMix, 0.5);
        fx->Run<double>(4096, Sine500);
        fx->outL.clear();
        fx->outR.clear();
        return fx;
    };
    const double outNormalized = prepared()->controller->plainParamToNormalized(kOut, -12.0);

    auto atOffset = prepared();
    ParamChanges change;
    change.Add(kOut, 300, outNormalized);
    atOffset->Run<double>(1024, Sine500, &change);

    auto split = prepared();
    split->Run<double>(300, Sine500);
    ParamChanges atStart;
    atStart.Add(kOut, 0, outNormalized);
    split->Run<double>(724, Sine500, &atStart);
    EXPECT_EQ(atOffset->outL, split->outL);
    EXPECT_EQ(atOffset->outR, split->outR);

    auto early = prepared();
    ParamChanges atZero;
    atZero.Add(kOut, 0, outNormalized);
    early->Run<double>(1024, Sine500, &atZero);
    EXPECT_NE(std::vector<double>(early->outL.begin(), early->outL.begin() + 300),
              std::vector<double>(atOffset->outL.begin(), atOffset->outL.begin() + 300));
}

// Zero crossings per second of a stretch of a signal: twice its frequency for a sine.
double Crossings(const std::vector<double>& x, std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t k = from + 1; k < to; ++k) n += (x[k - 1] < 0) != (x[k] < 0);
    return n * kRate / static_cast<double>(to - from);
}

TEST(Vst3Effect, NotesInMidiPlayModeChangeTheEchosPitch) {
    // Wet only, no feedback: what comes out is the echo of the 500 Hz input. A played note an octave
    // above the root halves the delay, so the line's content leaves it faster: the echo goes up.
    const auto played = [](bool note) {
        auto fx = std::make_unique<Instance>();
        fx->Set(kSync, 0);
        fx->Set(kTimeMs, 400);
        fx->Set(kMix, 1.0);
        fx->Set(kRegen, 0.0);
        fx->Set(kMidiMode, 1);
        fx->Set(kMidiRoot, 60);
        fx->Set(kStep1On, 0);    // the base step only: no sequence moving the delay by itself
        fx->Set(kCharacter, 0);  // no chip noise crossing zero
        for (int b = 0; b < 24; ++b) fx->Run<double>(1024, Sine500);  // fill the line
        EventList events;
        if (note) events.NoteOn(700, 72, 0.8f);
        fx->Run<double>(1024, Sine500, nullptr, &events);
        for (int b = 0; b < 8; ++b) fx->Run<double>(1024, Sine500);
        return fx;
    };
    const auto plain = played(false);
    const auto withNote = played(true);
    const std::size_t noteAt = 24 * 1024 + 700;
    // Nothing changes before the note's frame.
    EXPECT_TRUE(std::equal(plain->outL.begin(), plain->outL.begin() + noteAt, withNote->outL.begin()));
    // After it the echo is an octave higher while the line drains at twice the clock.
    const double before = Crossings(plain->outL, noteAt + 1000, noteAt + 5800);
    const double after = Crossings(withNote->outL, noteAt + 1000, noteAt + 5800);
    EXPECT_NEAR(before, 1000.0, 60.0);
    EXPECT_NEAR(after, 2 * before, 0.1 * before);  // an octave up
}

// The host's bypass is the effect's "Bypass": after its 15 ms fade the input passes at the output level
// (0 dB here), and the echoes ring out only with "Keep Tails" on.
TEST(Vst3Effect, HostBypassPassesTheInputThroughAndKeepsTheTailsWhenAsked) {
    struct Case {
        bool keepTails;
        SpeakerArrangement input;
    };
    for (const Case c :
         {Case{false, SpeakerArr::kStereo}, Case{false, SpeakerArr::kMono}, Case{true, SpeakerArr::kStereo}}) {
        SCOPED_TRACE(std::string(c.keepTails ? "keep tails" : "no tails") +
                     (c.input == SpeakerArr::kMono ? " mono" : " stereo"));
        Instance fx(c.input);
        fx.Set(kSync, 0);
        fx.Set(kTimeMs, 100);
        fx.Set(kRegen, 0.6);
        fx.Set(kTrails, c.keepTails ? 1 : 0);
        fx.Run<double>(4096, Sine500);  // echoes in the line
        ParamChanges bypass;
        bypass.Add(kBypass, 0, 1.0);
        fx.outL.clear();
        fx.outR.clear();
        // The input stops: what still sounds is the tail, if anything.
        fx.Run<double>(
            4096, [](long) { return 0.0; }, &bypass);
        double tail = 0;
        for (std::size_t k = 1024; k < fx.outL.size(); ++k) tail += fx.outL[k] * fx.outL[k];
        if (c.keepTails) {
            EXPECT_GT(tail, 1e-2);
        } else EXPECT_EQ(tail, 0.0);
        // And the input passes through (mono to both sides), as the engine's 32-bit output carries it.
        fx.outL.clear();
        fx.outR.clear();
        const long start = fx.position;
        fx.Run<double>(512, Sine500);
        if (!c.keepTails) {
            for (int k = 0; k < 512; ++k) {
                ASSERT_NEAR(fx.outL[k], Sine500(start + k), 1e-7);
                ASSERT_NEAR(fx.outR[k], c.input == SpeakerArr::kMono ? Sine500(start + k) : 0.5 * Sine500(start + k),
                            1e-7);
            }
        }
        EXPECT_EQ(fx.controller->getParamNormalized(kBypass), 1.0);
    }
}

TEST(Vst3Effect, StateRestoredOnAFreshInstanceGivesTheSameSound) {
    Instance original;
    original.Set(kSync, 0);
    original.Set(kTimeMs, 123.4);
    original.Set(kMix, 0.8);
    original.Set(kLpf, 2000);
    original.Set(kStereo, 1);
    original.Set(kDrive, 3.5);
    MemoryStream state;
    ASSERT_EQ(original.component->getState(&state), kResultOk);
    // The plug-in's chunk (its int32 length, then "KSTR"...), then the bypass flag.
    ASSERT_GE(state.bytes.size(), 12u);
    std::int32_t length = 0;
    std::memcpy(&length, state.bytes.data(), 4);
    EXPECT_EQ(static_cast<std::size_t>(length) + 8, state.bytes.size());
    EXPECT_EQ(std::string(state.bytes.begin() + 4, state.bytes.begin() + 8), "KSTR");
    EXPECT_EQ(std::vector<std::uint8_t>(state.bytes.end() - 4, state.bytes.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));

    Instance restored;
    state.Rewind();
    ASSERT_EQ(restored.component->setState(&state), kResultOk);
    for (int b = 0; b < 6; ++b) {
        original.Run<double>(1024, Impulses);
        restored.Run<double>(1024, Impulses);
    }
    EXPECT_EQ(original.outL, restored.outL);
    EXPECT_EQ(original.outR, restored.outR);

    // Garbage, cut and empty streams are refused and change nothing.
    MemoryStream before;
    ASSERT_EQ(restored.component->getState(&before), kResultOk);
    std::vector<std::vector<std::uint8_t>> bad = {{}, std::vector<std::uint8_t>(700, 0x5A)};
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{4}, state.bytes.size() / 2, state.bytes.size() - 5, state.bytes.size() - 1})
        bad.emplace_back(state.bytes.begin(), state.bytes.begin() + static_cast<long>(cut));
    for (const auto& bytes : bad) {
        SCOPED_TRACE(bytes.size());
        MemoryStream stream(bytes);
        EXPECT_EQ(restored.component->setState(&stream), kResultFalse);
        MemoryStream after;
        ASSERT_EQ(restored.component->getState(&after), kResultOk);
        EXPECT_EQ(after.bytes, before.bytes);
    }
}

}  // namespace

// A rate the engine cannot run is refused in the set-up, never accepted and then played as silence; the
// rate in force before keeps processing.
TEST(Vst3Effect, SetupRefusesRatesTheEngineCannotRun) {
    Instance fx;
    ASSERT_NE(fx.component, nullptr);
    fx.processor->setProcessing(false);
    fx.component->setActive(false);
    struct Case {
        double rate;
        tresult expected;
    };
    const Case cases[] = {{1e9, kInvalidArgument}, {999, kInvalidArgument}, {10000001, kInvalidArgument},
                          {1000, kResultOk},       {10000000, kResultOk},   {kRate, kResultOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ProcessSetup setup{kRealtime, kSample64, 4096, c.rate};
        EXPECT_EQ(fx.processor->setupProcessing(setup), c.expected);
    }
    ProcessSetup refused{kRealtime, kSample64, 4096, 999};
    EXPECT_EQ(fx.processor->setupProcessing(refused), kInvalidArgument);
    fx.component->setActive(true);
    fx.processor->setProcessing(true);
    fx.Set(kMix, 100);
    fx.Run<double>(48000, Impulses);
    double peak = 0;
    for (double v : fx.outL) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01);  // the echoes of the last accepted rate, not silence
}
