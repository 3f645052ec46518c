// The VST3 wrapper driven in-process, as a host drives it, around a small test plug-in on the kit's base.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "kit/core/iplug_base.h"
#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/kit_plug.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/message_pump.h"
#include "tests/vst3/vst3_host.h"

namespace {

using namespace heron::test;
using kit::IPlugVST3;

enum { kGain = 0, kShape = 1, kTails = 2, kNumTestParams = 3 };

kit::IPlugConfig TestConfig() {
    kit::IPlugConfig config;
    config.nParams = kNumTestParams;
    config.nPresets = 2;
    config.channelIOStr = "1-2 2-2";
    config.pluginName = "Test";
    config.plugDoesMidiIn = true;
    config.plugDoesChunks = true;
    return config;
}

// The test plug-in's state: "TPLG", then the gain as a double. Not inlined: GCC 12 takes an insert into a
// chunk it knows to be empty for a write past its end.
[[gnu::noinline]] void PutState(kit::IByteChunk& chunk, double gain) {
    chunk.PutBytes("TPLG", 4);
    chunk.Put(&gain);
}

// Output = input x gain (the gain as it stood when the block began) + tailLevel. Records what reached it,
// in absolute frames since the last reset. State: "TPLG", then the gain as a double.
class TestPlug final : public kit::IPlug {
public:
    struct Midi {
        long frame;
        int status, data1, data2;
    };

    explicit TestPlug(const kit::InstanceInfo& info) : kit::IPlug(info, TestConfig()) {
        GetParam(kGain)->InitDouble("Gain", 1.0, 0.0, 2.0, 0.01, "x");
        GetParam(kShape)->InitEnum("Shape", 0, 3);
        GetParam(kShape)->SetDisplayText(0, "soft");
        GetParam(kShape)->SetDisplayText(1, "1/16");
        GetParam(kShape)->SetDisplayText(2, "hard");
        GetParam(kTails)->InitEnum("Keep Tails", 0, 2);
        for (const auto& [name, gain] : {std::pair{"Quiet", 0.2}, std::pair{"Loud", 1.8}}) {
            kit::IByteChunk chunk;
            PutState(chunk, gain);
            MakePresetFromChunk(name, chunk);
        }
        midi.reserve(1024);
        pending.reserve(256);
        transportPpq.reserve(1024);
    }

    void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
        const double gain = GetParam(kGain)->Value();
        const int nIn = NInChansConnected();
        transportPpq.push_back(GetPPQPos());
        for (int c = 0; c < NOutChansConnected(); ++c)
            for (int k = 0; k < nFrames; ++k) {
                const double x = nIn == 0 ? 0.0 : inputs[std::min(c, nIn - 1)][k];
                outputs[c][k] = x * gain + tailLevel;
            }
        // Messages beyond this block wait for the next, with offsets moved back by its length.
        std::size_t keep = 0;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].frame < nFrames) {
                midi.push_back({frames + std::max<long>(0, pending[i].frame), pending[i].status, pending[i].data1,
                                pending[i].data2});
            } else {
                pending[keep++] = {pending[i].frame - nFrames, pending[i].status, pending[i].data1, pending[i].data2};
            }
        }
        pending.resize(keep);
        frames += nFrames;
        ++blocks;
    }
    void ProcessMidiMsg(const kit::IMidiMsg& msg) override {
        if (pending.size() < pending.capacity()) pending.push_back({msg.mOffset, msg.mStatus, msg.mData1, msg.mData2});
    }
    void OnReset() override {
        ++resets;
        frames = 0;
    }
    void OnIdle() override {
        if (editOnIdle.exchange(false)) {
            BeginInformHostOfParamChangeFromUI(kGain);
            SendParameterValueFromUI(kGain, 0.25);
            EndInformHostOfParamChangeFromUI(kGain);
        }
        if (busy.exchange(true)) overlaps++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard<std::mutex> lock(idleMutex);
            idles++;
        }
        idleTicked.notify_all();
        busy = false;
    }
    // Waits until the idle task has run `ticks` more times than `seen`; false when it has not within the
    // bound.
    bool WaitForIdles(int seen, int ticks) {
#ifdef _WIN32
        return WaitPumping([&] { return idles.load() >= seen + ticks; });
#else
        std::unique_lock<std::mutex> lock(idleMutex);
        return idleTicked.wait_for(lock, std::chrono::seconds(10), [&] { return idles.load() >= seen + ticks; });
#endif
    }
    using kit::IPlug::OnParamChange;  // the overload without the source stays visible
    void OnParamChange(int paramIdx, kit::EParamSource source, int sampleOffset) override {
        if (source == kit::kUI || sampleOffset < 0) {
            if (busy.exchange(true)) overlaps++;
            busy = false;
        }
        kit::IPlug::OnParamChange(paramIdx, source, sampleOffset);
    }
    bool SerializeState(kit::IByteChunk& chunk) const override {
        chunk.PutBytes("TPLG", 4);
        const double gain = GetParam(kGain)->Value();
        chunk.Put(&gain);
        return true;
    }
    int UnserializeState(const kit::IByteChunk& chunk, int startPos) override {
        char magic[4];
        double gain = 0;
        int pos = chunk.GetBytes(magic, 4, startPos);
        if (pos < 0 || std::memcmp(magic, "TPLG", 4) != 0) return -1;
        pos = chunk.Get(&gain, pos);
        if (pos < 0 || !std::isfinite(gain)) return -1;
        GetParam(kGain)->Set(gain);
        ++loads;
        return pos;
    }

    double tailLevel = 0.0;
    long frames = 0;
    int blocks = 0;
    int resets = 0;
    std::vector<Midi> midi, pending;
    std::vector<double> transportPpq;
    std::atomic<int> idles{0}, overlaps{0};
    std::atomic<int> loads{0};  // accepted chunks: presets and states
    std::mutex idleMutex;
    std::condition_variable idleTicked;
    std::atomic<bool> editOnIdle{false};
    std::atomic<bool> busy{false};
};

std::unique_ptr<kit::IPlug> NewTestPlug(const kit::InstanceInfo& info) { return std::make_unique<TestPlug>(info); }

std::unique_ptr<kit::vst3::Plug> MakeTestPlug(kit::vst3::HostEdits& host) {
    return kit::vst3::KitPlug::Make(host, &NewTestPlug, kTails);
}

// One wrapper instance with its interfaces, initialised, stereo in and out, set up and active.
class Vst3Wrapper : public ::testing::Test {
protected:
    void SetUp() override { Open(SpeakerArr::kStereo, kSample64); }
    void TearDown() override { Close(); }

    void Open(SpeakerArrangement input, int32 sampleSize, double sampleRate = 48000, int maxBlock = 4096) {
        unknown = IPlugVST3::Create(makePlug);
        ASSERT_NE(unknown, nullptr);
        void* obj = nullptr;
        unknown->queryInterface(IComponent::iid, &obj);
        component = static_cast<IComponent*>(obj);
        unknown->queryInterface(IAudioProcessor::iid, &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        unknown->queryInterface(IEditController::iid, &obj);
        controller = static_cast<IEditController*>(obj);
        effect = static_cast<IPlugVST3*>(component);
        plug = static_cast<TestPlug*>(&static_cast<kit::vst3::KitPlug*>(effect->GetPlug())->GetIPlug());
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        SpeakerArrangement in = input, out = SpeakerArr::kStereo;
        ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }
    void Close() {
        if (!unknown) return;
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
        controller->release();
        processor->release();
        component->release();
        EXPECT_EQ(unknown->release(), 0u);
        unknown = nullptr;
    }

    FUnknown* unknown = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IPlugVST3* effect = nullptr;
    TestPlug* plug = nullptr;
    kit::vst3::MakePlugFunction makePlug = &MakeTestPlug;
};

std::u16string FromString128(const String128 s) {
    std::u16string out;
    for (int i = 0; i < 128 && s[i]; ++i) out += static_cast<char16_t>(s[i]);
    return out;
}

TEST_F(Vst3Wrapper, ParametersAsTheHostSeesThem) {
    // Ours, the bypass, the program change, the MIDI controllers.
    ASSERT_EQ(controller->getParameterCount(), kNumTestParams + 2 + IPlugVST3::kNumMidiControllers);
    ParameterInfo info;
    ASSERT_EQ(controller->getParameterInfo(kGain, info), kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(FromString128(info.title), u"Gain");
    EXPECT_EQ(FromString128(info.units), u"x");
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    ASSERT_EQ(controller->getParameterInfo(kShape, info), kResultOk);
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);

    ASSERT_EQ(controller->getParameterInfo(kNumTestParams, info), kResultOk);
    EXPECT_EQ(info.id, IPlugVST3::kBypassParamId);
    EXPECT_EQ(FromString128(info.title), u"Bypass");
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_TRUE(info.flags & ParameterInfo::kIsBypass);
    EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);

    ASSERT_EQ(controller->getParameterInfo(kNumTestParams + 1, info), kResultOk);
    EXPECT_EQ(info.id, IPlugVST3::kProgramParamId);
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_TRUE(info.flags & ParameterInfo::kIsProgramChange);

    ASSERT_EQ(controller->getParameterInfo(kNumTestParams + 2 + 7, info), kResultOk);
    EXPECT_EQ(info.id, IPlugVST3::kMidiCCParamBase + 7);
    EXPECT_TRUE(info.flags & ParameterInfo::kIsHidden);
    EXPECT_NE(controller->getParameterInfo(controller->getParameterCount(), info), kResultOk);
    EXPECT_NE(controller->getParameterInfo(-1, info), kResultOk);

    void* obj = nullptr;
    ASSERT_EQ(controller->queryInterface(IMidiMapping::iid, &obj), kResultOk);
    auto* mapping = static_cast<IMidiMapping*>(obj);
    ParamID id = 0;
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 7, id), kResultTrue);
    EXPECT_EQ(id, IPlugVST3::kMidiCCParamBase + 7);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 129, id), kResultTrue);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 1, 7, id), kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 7, id), kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 130, id), kResultFalse);
    mapping->release();
}

TEST_F(Vst3Wrapper, ValueTextsBothWays) {
    struct Case {
        ParamID id;
        double normalized;
        const char16_t* text;
    };
    const Case toText[] = {
        {kGain, 0.5, u"1.00"},
        {kGain, 0.0, u"0.00"},
        {kShape, 0.5, u"1/16"},
        {kShape, 1.0, u"hard"},
        {IPlugVST3::kBypassParamId, 1.0, u"on"},
        {IPlugVST3::kBypassParamId, 0.0, u"off"},
    };
    for (const Case& c : toText) {
        SCOPED_TRACE(c.id);
        String128 s{};
        ASSERT_EQ(controller->getParamStringByValue(c.id, c.normalized, s), kResultOk);
        EXPECT_EQ(FromString128(s), c.text);
    }
    struct Parse {
        ParamID id;
        const char16_t* text;
        bool ok;
        double normalized;
    };
    const Parse fromText[] = {
        {kShape, u"1/16", true, 0.5},  {kShape, u" hard ", true, 1.0}, {kGain, u"1.5", true, 0.75},
        {kGain, u"1.5 x", true, 0.75}, {kGain, u"7", true, 1.0},       {kGain, u"loud", false, 0},
        {kGain, u"", false, 0},        {kGain, u"1.5 dB", false, 0},   {IPlugVST3::kBypassParamId, u"on", true, 1.0},
    };
    for (const Parse& p : fromText) {
        SCOPED_TRACE(std::string(p.text, p.text + std::char_traits<char16_t>::length(p.text)));
        String128 s{};
        for (int i = 0; p.text[i]; ++i) s[i] = static_cast<char16>(p.text[i]);
        double v = -1;
        const tresult r = controller->getParamValueByString(p.id, s, v);
        EXPECT_EQ(r == kResultOk, p.ok);
        if (p.ok) {
            EXPECT_DOUBLE_EQ(v, p.normalized);
        }
    }
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(kGain, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(kGain, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(kShape, 0.5), 1.0);
}

// Runs one block of a constant input through the instance; the outputs come back.
template <typename Sample>
Buffers<Sample> RunBlock(IAudioProcessor* processor, int frames, double input, ParamChanges* changes = nullptr,
                         EventList* events = nullptr, ProcessContext* context = nullptr, int nIn = 2) {
    Buffers<Sample> io(nIn, 2, std::max(frames, 1));
    for (auto& c : io.in) std::fill(c.begin(), c.end(), static_cast<Sample>(input));
    ProcessData data = io.Data(frames);
    data.inputParameterChanges = changes;
    data.inputEvents = events;
    data.processContext = context;
    EXPECT_EQ(processor->process(data), kResultOk);
    return io;
}

TEST_F(Vst3Wrapper, AutomationTakesEffectAtItsSampleOffsetInOrder) {
    for (const int32 sampleSize : {kSample64, kSample32}) {
        SCOPED_TRACE(sampleSize);
        Close();
        Open(SpeakerArr::kStereo, sampleSize);
        ParamChanges changes;
        changes.Add(kGain, 100, 0.0);
        changes.Add(kGain, 300, 0.25);  // two points at one offset: the later one holds
        changes.Add(kGain, 300, 1.0);
        changes.Add(kShape, 300, 1.0);
        const auto check = [&](auto io) {
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2000; ++k) {
                    const double want = k < 100 ? 1.0 : k < 300 ? 0.0 : 2.0;
                    ASSERT_EQ(io.out[c][static_cast<std::size_t>(k)], want) << "channel " << c << " frame " << k;
                }
        };
        if (sampleSize == kSample64) check(RunBlock<double>(processor, 2000, 1.0, &changes));
        else check(RunBlock<float>(processor, 2000, 1.0, &changes));
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 1.0);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(kShape), 1.0);
    }
}

TEST_F(Vst3Wrapper, NotesAndControllersReachThePlugInAtTheirFrames) {
    ParamChanges changes;
    changes.Add(kGain, 500, 0.5);  // cuts the block at 500
    changes.Add(IPlugVST3::kMidiCCParamBase + 7, 10, 1.0);
    changes.Add(IPlugVST3::kMidiCCParamBase + 129, 20, 0.5);
    EventList events;
    events.NoteOn(0, 60, 1.0f);
    events.NoteOn(700, 62, 0.001f);  // soft, but still a note-on
    events.NoteOff(700, 60, 3);
    events.NoteOn(800, 200, 1.0f);  // no such note
    events.NoteOn(1500, 64, 0.5f);  // past this block: first frame of the next one
    RunBlock<double>(processor, 1024, 0.0, &changes, &events);
    RunBlock<double>(processor, 1024, 0.0);

    const std::vector<std::array<long, 4>> expected = {
        {0, 0x90, 60, 127}, {10, 0xB0, 7, 127}, {20, 0xE0, 0, 64},
        {700, 0x90, 62, 1}, {700, 0x83, 60, 0}, {1500, 0x90, 64, 64},
    };
    ASSERT_EQ(plug->midi.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plug->midi[i].frame, expected[i][0]);
        EXPECT_EQ(plug->midi[i].status, expected[i][1]);
        EXPECT_EQ(plug->midi[i].data1, expected[i][2]);
        EXPECT_EQ(plug->midi[i].data2, expected[i][3]);
    }
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(IPlugVST3::kMidiCCParamBase + 7), 1.0);
}

TEST_F(Vst3Wrapper, EveryBlockSizeIn32And64BitsWithTheTransportAdvancing) {
    for (const int32 sampleSize : {kSample64, kSample32}) {
        for (const SpeakerArrangement input : {SpeakerArr::kStereo, SpeakerArr::kMono}) {
            SCOPED_TRACE(std::to_string(sampleSize) + (input == SpeakerArr::kMono ? " mono" : " stereo"));
            Close();
            Open(input, sampleSize);
            const int nIn = input == SpeakerArr::kMono ? 1 : 2;
            long total = 0;
            for (const int frames : {0, 1, 2, 3, 63, 64, 65, 511, 512, 513, 1000, 1023, 1024, 1025, 2048, 4095, 4096}) {
                SCOPED_TRACE(frames);
                const auto check = [&](auto io) {
                    for (int c = 0; c < 2; ++c)
                        for (int k = 0; k < frames; ++k)
                            ASSERT_EQ(io.out[c][static_cast<std::size_t>(k)], 0.5) << c << " " << k;
                };
                if (sampleSize == kSample64)
                    check(RunBlock<double>(processor, frames, 0.5, nullptr, nullptr, nullptr, nIn));
                else check(RunBlock<float>(processor, frames, 0.5, nullptr, nullptr, nullptr, nIn));
                total += frames;
                ASSERT_EQ(plug->frames, total);
            }
        }
    }
    // A running transport moves on inside a block the wrapper cuts: 4096 frames in 32 bits go to the
    // plug-in in pieces of kScratchFrames.
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    context.tempo = 150;
    context.projectTimeMusic = 8.0;
    context.sampleRate = 48000;
    plug->transportPpq.clear();
    RunBlock<float>(processor, 4096, 0.5, nullptr, nullptr, &context);
    ASSERT_EQ(plug->transportPpq.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(plug->transportPpq[i], 8.0 + i * IPlugVST3::kScratchFrames / 48000.0 * 150 / 60, 1e-12);
    // Stopped, the position stays where the host says.
    context.state &= ~ProcessContext::kPlaying;
    plug->transportPpq.clear();
    RunBlock<float>(processor, 4096, 0.5, nullptr, nullptr, &context);
    for (const double ppq : plug->transportPpq) EXPECT_EQ(ppq, 8.0);
}

TEST_F(Vst3Wrapper, HostBypassPassesTheInputThroughAndKeepsTailsOnRequest) {
    plug->tailLevel = 0.25;  // what the plug-in still plays on silence
    struct Case {
        bool keepTails;
        SpeakerArrangement input;
        double left, right;  // outputs for inputs 1.0 (left) and 3.0 (right, when stereo)
    };
    const Case cases[] = {
        {false, SpeakerArr::kStereo, 1.0, 3.0},
        {true, SpeakerArr::kStereo, 1.25, 3.25},
        {false, SpeakerArr::kMono, 1.0, 1.0},
        {true, SpeakerArr::kMono, 1.25, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keepTails) + (c.input == SpeakerArr::kMono ? " mono" : " stereo"));
        Close();
        Open(c.input, kSample64);
        plug->tailLevel = 0.25;
        const int nIn = c.input == SpeakerArr::kMono ? 1 : 2;
        ParamChanges changes;
        changes.Add(kTails, 0, c.keepTails ? 1.0 : 0.0);
        changes.Add(kGain, 0, 0.0);  // the processed path would give tailLevel alone
        changes.Add(IPlugVST3::kBypassParamId, 64, 1.0);
        Buffers<double> io(nIn, 2, 256);
        std::fill(io.in[0].begin(), io.in[0].end(), 1.0);
        if (nIn == 2) std::fill(io.in[1].begin(), io.in[1].end(), 3.0);
        // In place, as many hosts do: the outputs are the input buffers.
        io.outPtrs[0] = io.inPtrs[0];
        if (nIn == 2) io.outPtrs[1] = io.inPtrs[1];
        ProcessData data = io.Data(256);
        data.inputParameterChanges = &changes;
        ASSERT_EQ(processor->process(data), kResultOk);
        for (int k = 0; k < 256; ++k) {
            ASSERT_EQ(io.outPtrs[0][k], k < 64 ? 0.25 : c.left) << k;
            ASSERT_EQ(io.outPtrs[1][k], k < 64 ? 0.25 : c.right) << k;
        }
        EXPECT_EQ(controller->getParamNormalized(IPlugVST3::kBypassParamId), 1.0);
    }
}

TEST_F(Vst3Wrapper, BuiltInPresetsAreAProgramListTheHostCanSelect) {
    ComponentHandler handler;
    controller->setComponentHandler(&handler);
    void* obj = nullptr;
    ASSERT_EQ(controller->queryInterface(IUnitInfo::iid, &obj), kResultOk);
    auto* units = static_cast<IUnitInfo*>(obj);
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list;
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.programCount, 2);
    UnitInfo unit;
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.programListId, list.id);
    String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 1, name), kResultOk);
    EXPECT_EQ(FromString128(name), u"Loud");
    EXPECT_NE(units->getProgramName(list.id, 2, name), kResultOk);
    ASSERT_EQ(controller->getParamStringByValue(IPlugVST3::kProgramParamId, 0.0, name), kResultOk);
    EXPECT_EQ(FromString128(name), u"Quiet");

    // From the host's side: at once, and the host hears that values changed once its call has returned,
    // from the idle thread.
    ASSERT_EQ(controller->setParamNormalized(IPlugVST3::kProgramParamId, 1.0), kResultOk);
    EXPECT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), 1.8);
    ASSERT_TRUE(handler.WaitForRestarts(1));
    EXPECT_EQ(handler.Restarts()[0], kParamValuesChanged);

    // From the audio thread: the idle task loads it, not the process call, and then tells the host.
    ParamChanges changes;
    changes.Add(IPlugVST3::kProgramParamId, 10, 0.0);
    RunBlock<double>(processor, 64, 0.0, &changes);
    ASSERT_TRUE(handler.WaitForRestarts(2));
    EXPECT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), 0.2);
    EXPECT_EQ(controller->getParamNormalized(IPlugVST3::kProgramParamId), 0.0);
    units->release();
    controller->setComponentHandler(nullptr);  // the handler dies with this test
}

// A host that keeps its own copy of the parameter values, as Ardour does: 32-bit floats, which output
// changes of a block go into quietly; at restartComponent it compares the copy, widened, with the
// plug-in's values and counts each difference as a change made by the plug-in (which marks the host's
// loaded preset modified). Its audio thread runs blocks until stopped, paced like a sound card.
class ShadowHost final : public HostObject<IComponentHandler> {
public:
    ShadowHost(IEditController* controller, IAudioProcessor* processor, int nParams)
        : mController(controller), mProcessor(processor) {
        for (int i = 0; i < nParams; ++i) shadow.push_back(static_cast<float>(controller->getParamNormalized(i)));
    }
    ~ShadowHost() {
        StopAudio();
        WaitForLastRelease();
    }
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (flags & kParamValuesChanged)
            for (std::size_t i = 0; i < shadow.size(); ++i) {
                const double v = mController->getParamNormalized(static_cast<ParamID>(i));
                if (v != static_cast<double>(shadow[i])) ++changedByPlugIn;
                shadow[i] = static_cast<float>(v);
            }
        ++restarts;
        mChanged.notify_all();
        return kResultOk;
    }

    void StartAudio() {
        mAudio = std::thread([this] {
            while (!mStop.load()) {
                ParamChanges in, out;
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    in.queues.swap(mNextBlock.queues);
                }
                Buffers<double> io(2, 2, 64);
                ProcessData data = io.Data(64);
                data.inputParameterChanges = &in;
                data.outputParameterChanges = &out;
                mProcessor->process(data);
                std::lock_guard<std::mutex> lock(mMutex);
                for (const auto& q : out.queues)
                    if (q->id < shadow.size() && !q->points.empty())
                        shadow[q->id] = static_cast<float>(q->points.back().second);
                ++blocks;
                mChanged.notify_all();
                // A sound card's pace, not a meeting point: the test waits on the counts above.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopAudio() {
        mStop.store(true);
        if (mAudio.joinable()) mAudio.join();
    }
    // The host's own preset menu, as Ardour's load_preset does it: the program change into the next
    // block and to the controller, and the preset counted unmodified from then on.
    void LoadProgram(double normalized) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mNextBlock.Add(IPlugVST3::kProgramParamId, 0, normalized);
        }
        mController->setParamNormalized(IPlugVST3::kProgramParamId, normalized);
        std::lock_guard<std::mutex> lock(mMutex);
        changedByPlugIn = 0;
    }
    template <typename Pred>
    bool WaitFor(Pred pred) {
#ifdef _WIN32
        // The restart comes from this thread's message loop.
        return WaitPumping(
            [&] {
                std::lock_guard<std::mutex> lock(mMutex);
                return pred();
            },
            std::chrono::seconds(10));
#else
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10), pred);
#endif
    }
    int Count(const int& counter) {
        std::lock_guard<std::mutex> lock(mMutex);
        return counter;
    }

    int changedByPlugIn = 0, restarts = 0, blocks = 0;  // under mMutex (read through WaitFor)
    std::vector<float> shadow;                          // the host's copy of the values, under mMutex too

private:
    IEditController* mController;
    IAudioProcessor* mProcessor;
    std::mutex mMutex;
    std::condition_variable mChanged;
    ParamChanges mNextBlock;
    std::thread mAudio;
    std::atomic<bool> mStop{false};
};

// A preset picked from the host's own menu while audio runs: the host learns the new values from the
// blocks that follow, and no restart comes after them to set its 32-bit copy against the plug-in's
// values, so it counts none of them as the plug-in's own changes and its preset stays unmodified.
TEST_F(Vst3Wrapper, APresetTheHostPicksReachesItsCopyOfTheValuesAndNothingMarksItModified) {
    ShadowHost host(controller, processor, kNumTestParams);
    ASSERT_EQ(controller->setComponentHandler(&host), kResultOk);
    host.StartAudio();
    for (const double program : {1.0, 0.0, 1.0}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(host.WaitFor([&] { return host.blocks > 0; }));
        const int restartsBefore = host.Count(host.restarts);
        host.LoadProgram(program);
        const float picked = static_cast<float>(controller->getParamNormalized(kGain));
        // The report in the host's copy, and a block begun after it: the host has read it.
        ASSERT_TRUE(host.WaitFor([&] { return host.shadow[kGain] == picked; }));
        const int blocksNow = host.Count(host.blocks);
        ASSERT_TRUE(host.WaitFor([&] { return host.blocks >= blocksNow + 2; }));
        // The idle task's next ticks, where a restart would start from.
        ASSERT_TRUE(plug->WaitForIdles(plug->idles.load(), 3));
        EXPECT_EQ(host.Count(host.changedByPlugIn), 0);
        EXPECT_EQ(host.Count(host.restarts), restartsBefore);
        EXPECT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), program == 1.0 ? 1.8 : 0.2);
    }
    host.StopAudio();
    controller->setComponentHandler(nullptr);
}

// A host that calls restartComponent's thread into question: it records which thread told it.
class ThreadRecordingHandler final : public HostObject<IComponentHandler> {
public:
    ~ThreadRecordingHandler() { WaitForLastRelease(); }
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        told.notify_all();
        return kResultOk;
    }
    bool WaitForRestarts(std::size_t count) {
#ifdef _WIN32
        return WaitPumping([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return threads.size() >= count;
        });
#else
        std::unique_lock<std::mutex> lock(mutex);
        return told.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() >= count; });
#endif
    }
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::thread::id> threads;
};

TEST_F(Vst3Wrapper, ProgramChangesTellTheHostAfterItsCallNeverFromInsideIt) {
    ThreadRecordingHandler handler;
    controller->setComponentHandler(&handler);
    for (const double program : {1.0, 0.0, 1.0}) {
        ASSERT_EQ(controller->setParamNormalized(IPlugVST3::kProgramParamId, program), kResultOk);
    }
#ifdef _WIN32
    {
        // Nothing yet: the calls have returned, and this thread's loop has not run the idle task since.
        std::lock_guard<std::mutex> lock(handler.mutex);
        EXPECT_TRUE(handler.threads.empty());
    }
#endif
    // Picks in a row are told once, after the last.
    ASSERT_TRUE(handler.WaitForRestarts(1));
#ifdef _WIN32
    // From this thread's message loop (the host's user-interface thread), after the calls returned.
    for (const std::thread::id& thread : handler.threads) EXPECT_EQ(thread, std::this_thread::get_id());
#else
    for (const std::thread::id& thread : handler.threads) EXPECT_NE(thread, std::this_thread::get_id());
#endif
    controller->setComponentHandler(nullptr);
}

// Program changes and later parameter changes, in the orders hosts make them: through setParamNormalized,
// through the parameter queue of a process call, and both for one change. Gain stands for any parameter a
// preset sets: "Loud" (program 1.0) sets it to 1.8, the host's own value is 0.5 (normalised 0.25).
TEST_F(Vst3Wrapper, ChangesAfterAProgramChangeSurviveItAndOneChangeSentTwiceLoadsOnce) {
    constexpr ParamID kProgram = IPlugVST3::kProgramParamId;
    struct Point {
        ParamID id;
        int offset;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<std::function<void()>> steps;
        double gain;  // expected once the idle task has caught up
        int loads;    // presets restored; -1 when it may vary
    };
    const auto pick = [this](double v) {
        return [this, v] { ASSERT_EQ(controller->setParamNormalized(kProgram, v), kResultOk); };
    };
    const auto setGain = [this] { controller->setParamNormalized(kGain, 0.25); };
    const auto block = [this](std::vector<Point> points) {
        return [this, points] {
            ParamChanges changes;
            for (const Point& p : points) changes.Add(p.id, p.offset, p.value);
            RunBlock<double>(processor, 64, 0.0, &changes);
        };
    };
    // The idle task has loaded whatever was pending before this step.
    const auto idle = [this] { ASSERT_TRUE(plug->WaitForIdles(plug->idles.load(), 2)); };
    // More than half a second of audio without any change.
    const auto longSilence = [this] {
        for (int i = 0; i < 30; ++i) RunBlock<double>(processor, 1024, 0.0);
    };
    const Case cases[] = {
        {"pick, its echo in the queue, then gain", {pick(1.0), block({{kProgram, 0, 1.0}}), setGain}, 0.5, 1},
        {"pick, then its echo and gain in one block",
         {pick(1.0), block({{kProgram, 0, 1.0}, {kGain, 10, 0.25}})},
         0.5,
         1},
        {"pick, gain, then the echo", {pick(1.0), setGain, block({{kProgram, 0, 1.0}})}, 0.5, 1},
        {"queue: program then gain in one block", {block({{kProgram, 0, 1.0}, {kGain, 10, 0.25}})}, 0.5, 1},
        {"queue: program and gain at one frame, in that order",
         {block({{kProgram, 5, 1.0}, {kGain, 5, 0.25}})},
         0.5,
         1},
        {"queue: gain then program in one block", {block({{kGain, 0, 0.25}, {kProgram, 10, 1.0}})}, 1.8, 1},
        {"queue: program, then gain in the next block",
         {block({{kProgram, 0, 1.0}}), block({{kGain, 0, 0.25}})},
         0.5,
         1},
        {"queue: program, then gain from setParamNormalized", {block({{kProgram, 0, 1.0}}), setGain}, 0.5, 1},
        {"queue first, its twin through setParamNormalized, then gain",
         {block({{kProgram, 0, 1.0}}), pick(1.0), setGain},
         0.5,
         1},
        // The idle task may load the first of the two or only the second.
        {"queue: a later program change overrides the gain before it",
         {block({{kProgram, 0, 0.0}, {kGain, 10, 0.25}}), block({{kProgram, 0, 1.0}})},
         1.8,
         -1},
        {"the user picks the same preset again to drop the edits",
         {pick(1.0), block({{kProgram, 0, 1.0}}), setGain, idle, pick(1.0), block({{kProgram, 0, 1.0}})},
         1.8,
         2},
        {"the same preset again through the queue alone",
         {block({{kProgram, 0, 1.0}}), idle, setGain, block({{kProgram, 0, 1.0}})},
         1.8,
         2},
        {"an echo long after its pick is a change of its own",
         {pick(1.0), setGain, longSilence, block({{kProgram, 0, 1.0}})},
         1.8,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Open(SpeakerArr::kStereo, kSample64);
        ComponentHandler handler;
        controller->setComponentHandler(&handler);
        for (const auto& step : c.steps) step();
        idle();
        EXPECT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), c.gain);
        if (c.loads >= 0) {
            EXPECT_EQ(plug->loads.load(), c.loads);
        }
        // Every load tells the host, at most once; two picks of the host's own before the first was
        // told are told once, after the second.
        EXPECT_TRUE(handler.WaitForRestarts(1));
        if (c.loads >= 0) {
            EXPECT_LE(handler.Restarts().size(), static_cast<std::size_t>(std::max(c.loads, 1)));
        }
        controller->setComponentHandler(nullptr);
    }
}

TEST_F(Vst3Wrapper, StateSetAfterAQueuedProgramChangeWins) {
    controller->setParamNormalized(kGain, 0.25);
    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    ParamChanges changes;
    changes.Add(IPlugVST3::kProgramParamId, 0, 1.0);
    RunBlock<double>(processor, 64, 0.0, &changes);
    saved.Rewind();
    ASSERT_EQ(component->setState(&saved), kResultOk);
    ASSERT_TRUE(plug->WaitForIdles(plug->idles.load(), 2));
    EXPECT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), 0.5);
}

// The test plug-in with its two-valued switch as a bypass switch of its own, which the host's bypass then is.
std::unique_ptr<kit::vst3::Plug> MakeOwnBypassPlug(kit::vst3::HostEdits& host) {
    return kit::vst3::KitPlug::Make(host, &NewTestPlug, -1, kTails);
}
class Vst3WrapperOwnBypass : public Vst3Wrapper {
protected:
    void SetUp() override {
        makePlug = &MakeOwnBypassPlug;
        Vst3Wrapper::SetUp();
    }
};

TEST_F(Vst3WrapperOwnBypass, TheHostSeesThePlugInsSwitchAsItsOnlyBypass) {
    ASSERT_EQ(controller->getParameterCount(), kNumTestParams + 1 + IPlugVST3::kNumMidiControllers);
    int bypasses = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info;
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_NE(info.id, IPlugVST3::kBypassParamId);
        if (info.flags & ParameterInfo::kIsBypass) {
            ++bypasses;
            EXPECT_EQ(info.id, static_cast<ParamID>(kTails));
        }
    }
    EXPECT_EQ(bypasses, 1);
    ParameterInfo info;
    ASSERT_EQ(controller->getParameterInfo(kNumTestParams, info), kResultOk);
    EXPECT_EQ(info.id, IPlugVST3::kProgramParamId);
    EXPECT_EQ(controller->setParamNormalized(IPlugVST3::kBypassParamId, 1.0), kInvalidArgument);

    // The plug-in bypasses itself: with its switch on, the wrapper still hands it the input and passes on
    // what it makes, never the input alone.
    ASSERT_EQ(controller->setParamNormalized(kGain, 0.25), kResultOk);  // x 0.5
    ParamChanges changes;
    changes.Add(kTails, 0, 1.0);
    changes.Add(IPlugVST3::kBypassParamId, 0, 1.0);  // no parameter: ignored
    const Buffers<double> io = RunBlock<double>(processor, 64, 0.5, &changes);
    EXPECT_EQ(controller->getParamNormalized(kTails), 1.0);
    for (const auto& channel : io.out)
        for (const double v : channel) ASSERT_EQ(v, 0.25);
}

// The trailing flag mirrors the switch; read back, a flag of 1 (a state saved while the wrapper's own
// host bypass was on) turns the switch on and a flag of 0 leaves it as it is.
TEST_F(Vst3WrapperOwnBypass, TheStatesBypassFlagMirrorsTheSwitch) {
    for (const double on : {0.0, 1.0}) {
        ASSERT_EQ(controller->setParamNormalized(kTails, on), kResultOk);
        MemoryStream saved;
        ASSERT_EQ(component->getState(&saved), kResultOk);
        ASSERT_EQ(saved.bytes.size(), 4u + 8u + 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(saved.bytes.end() - 4, saved.bytes.end()),
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(on), 0, 0, 0}));
    }
    struct Case {
        double before;
        std::uint8_t flag;
        double after;
    };
    for (const Case c : {Case{0.0, 0, 0.0}, Case{0.0, 1, 1.0}, Case{1.0, 0, 1.0}, Case{1.0, 1, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.before << " " << int{c.flag});
        ASSERT_EQ(controller->setParamNormalized(kTails, c.before), kResultOk);
        MemoryStream state;
        ASSERT_EQ(component->getState(&state), kResultOk);
        state.bytes[state.bytes.size() - 4] = c.flag;
        state.Rewind();
        ASSERT_EQ(component->setState(&state), kResultOk);
        EXPECT_EQ(controller->getParamNormalized(kTails), c.after);
    }
}

// A channel is flagged silent when all of it stays within the silence threshold (-77.6 dBFS): a faint
// noise floor counts as silence, anything above it in any frame does not.
TEST_F(Vst3Wrapper, SilenceFlagsMarkOutputsThatCameOutSilent) {
    struct Case {
        double left, right;  // input levels (the test plug-in passes them at gain 1)
        double floor;        // what it adds to every frame, e.g. a noise floor
        double lastFrame;    // what it adds to the block's last frame on the left only
        std::uint64_t flags;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.0, 3},     // digital silence
        {0.0, 0.0, 3.3e-5, 0.0, 3},  // a hiss floor at -90 dBFS
        {0.0, 0.0, 1.3e-4, 0.0, 3},  // just within the threshold
        {0.0, 0.0, 2e-4, 0.0, 0},    // just above it
        {0.0, 0.0, 0.0, 0.01, 2},    // one loud frame at the end of the left channel
        {0.5, 0.0, 0.0, 0.0, 2},     // signal on the left only
        {-0.5, -0.5, 0.0, 0.0, 0},   // negative signal
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.left << " " << t.right << " " << t.floor << " " << t.lastFrame);
        plug->tailLevel = t.floor;
        Buffers<double> io(2, 2, 128);
        std::fill(io.in[0].begin(), io.in[0].end(), t.left);
        std::fill(io.in[1].begin(), io.in[1].end(), t.right);
        io.in[0].back() += t.lastFrame;
        io.inBus.silenceFlags = (t.left == 0.0 && t.lastFrame == 0.0 ? 1 : 0) | (t.right == 0.0 ? 2 : 0);
        io.outBus.silenceFlags = 0xFF;  // whatever was there before
        ProcessData data = io.Data(128);
        ASSERT_EQ(processor->process(data), kResultOk);
        EXPECT_EQ(io.outBus.silenceFlags, t.flags);
    }
}

TEST_F(Vst3Wrapper, StateIsThePlugInsBytesThenTheBypassFlag) {
    controller->setParamNormalized(kGain, 0.75);
    controller->setParamNormalized(IPlugVST3::kBypassParamId, 1.0);
    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    ASSERT_EQ(saved.bytes.size(), 4u + 8u + 4u);
    EXPECT_EQ(std::string(saved.bytes.begin(), saved.bytes.begin() + 4), "TPLG");
    EXPECT_EQ(std::vector<std::uint8_t>(saved.bytes.end() - 4, saved.bytes.end()),
              (std::vector<std::uint8_t>{1, 0, 0, 0}));

    // A fresh instance takes it whole, read in short pieces, and leaves the stream behind the flag.
    Close();
    Open(SpeakerArr::kStereo, kSample64);
    MemoryStream load(saved.bytes);
    load.bytes.push_back(0xEE);  // whatever the host keeps after our state
    load.readPiece = 7;
    ASSERT_EQ(component->setState(&load), kResultOk);
    EXPECT_EQ(load.pos, saved.bytes.size());
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.75);
    EXPECT_EQ(controller->getParamNormalized(IPlugVST3::kBypassParamId), 1.0);
    MemoryStream again;
    ASSERT_EQ(controller->getState(&again), kResultOk);
    EXPECT_EQ(again.bytes, saved.bytes);
}

TEST_F(Vst3Wrapper, MalformedStateIsRefusedAndChangesNothing) {
    controller->setParamNormalized(kGain, 0.75);
    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    controller->setParamNormalized(kGain, 0.25);

    std::vector<std::vector<std::uint8_t>> bad = {{}, {'x'}, std::vector<std::uint8_t>(64, 0xA5)};
    for (std::size_t cut = 0; cut < saved.bytes.size(); ++cut)
        bad.emplace_back(saved.bytes.begin(), saved.bytes.begin() + cut);
    auto wrongMagic = saved.bytes;
    wrongMagic[0] = 'X';
    bad.push_back(wrongMagic);
    for (const auto& bytes : bad) {
        SCOPED_TRACE(bytes.size());
        MemoryStream stream(bytes);
        EXPECT_EQ(component->setState(&stream), kResultFalse);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.25);
        EXPECT_EQ(controller->getParamNormalized(IPlugVST3::kBypassParamId), 0.0);
    }
    EXPECT_EQ(component->setState(nullptr), kInvalidArgument);
}

TEST_F(Vst3Wrapper, EditsFromThePlugInReachTheHostOnlyWhileItHasAHandler) {
    ComponentHandler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    plug->BeginInformHostOfParamChangeFromUI(kGain);
    plug->SendParameterValueFromUI(kGain, 0.3);
    plug->EndInformHostOfParamChangeFromUI(kGain);
    const auto edits = handler.Edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, 'b');
    EXPECT_EQ(edits[1].kind, 'p');
    EXPECT_NEAR(edits[1].value, 0.3, 1e-12);
    EXPECT_EQ(edits[2].kind, 'e');
    EXPECT_EQ(edits[2].id, static_cast<ParamID>(kGain));

    component->terminate();  // drops the handler
    EXPECT_EQ(handler.refs.load(), 1u);
    plug->SendParameterValueFromUI(kGain, 0.6);
    EXPECT_EQ(handler.Edits().size(), 3u);
    component->initialize(nullptr);
}

// A host that hands every edit to its own user-interface thread and waits for it there, while that
// thread is busy calling into the plug-in.
class MarshallingHandler final : public HostObject<IComponentHandler> {
public:
    ~MarshallingHandler() { WaitForLastRelease(); }
    explicit MarshallingHandler(IEditController* c) : controller(c) {}
    tresult PLUGIN_API beginEdit(ParamID) override { return Marshal('b'); }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return Marshal('p'); }
    tresult PLUGIN_API endEdit(ParamID) override { return Marshal('e'); }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    tresult Marshal(char kind) {
        std::thread ui([this] { controller->setParamNormalized(kShape, 0.5); });
        ui.join();
        std::lock_guard<std::mutex> lock(mutex);
        kinds += kind;
        return kResultOk;
    }
    std::string Kinds() {
        std::lock_guard<std::mutex> lock(mutex);
        return kinds;
    }
    IEditController* controller;
    std::mutex mutex;
    std::string kinds;
};

TEST_F(Vst3Wrapper, EditsFromTheIdleTaskReachTheHostWithoutHoldingItUp) {
    MarshallingHandler handler(controller);
    controller->setComponentHandler(&handler);
    plug->editOnIdle = true;
    const auto start = std::chrono::steady_clock::now();
    while (handler.Kinds().size() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        PumpMessagesFor(std::chrono::milliseconds(2));
    if (handler.Kinds().size() < 3) {
        // The idle thread and the host's thread wait for each other: nothing can end this process cleanly.
        std::fprintf(stderr, "idle task and host deadlocked\n");
        std::abort();
    }
    EXPECT_EQ(handler.Kinds(), "bpe");
    EXPECT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), 0.5);
    controller->setComponentHandler(nullptr);
}

TEST_F(Vst3Wrapper, IdleRunsEvery20msWhileInitialisedNeverBesideAnotherHostCall) {
    // Host calls on this thread while the kit's timer runs the idle task on its own.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        controller->setParamNormalized(kGain, 0.5);
        PumpMessagesFor(std::chrono::microseconds(200));
    }
    const int ran = plug->idles.load();
    EXPECT_GE(ran, 3);  // 15 ticks in 300 ms, with room for a heavily loaded machine
    EXPECT_LE(ran, 16);
    EXPECT_EQ(plug->overlaps.load(), 0);

    component->terminate();
    const int afterStop = plug->idles.load();
    PumpMessagesFor(std::chrono::milliseconds(60));
    EXPECT_EQ(plug->idles.load(), afterStop);
    component->initialize(nullptr);
}

TEST_F(Vst3Wrapper, ProcessingAllocatesNothing) {
    ParamChanges changes;
    changes.Add(kGain, 17, 0.3);
    changes.Add(kGain, 900, 0.6);
    changes.Add(IPlugVST3::kBypassParamId, 400, 1.0);
    changes.Add(IPlugVST3::kMidiCCParamBase + 1, 33, 0.5);
    EventList events;
    events.NoteOn(5, 60, 0.8f);
    events.NoteOff(600, 60);
    Buffers<float> io32(2, 2, 2048);
    Buffers<double> io64(2, 2, 2048);
    ProcessData data32 = io32.Data(2048);
    data32.inputParameterChanges = &changes;
    data32.inputEvents = &events;
    ProcessData data64 = io64.Data(2048);
    data64.inputParameterChanges = &changes;
    data64.inputEvents = &events;
    heron::test::AllocationScope scope;
    processor->process(data64);
    processor->process(data32);
    EXPECT_EQ(scope.Count(), 0u);
}

std::unique_ptr<kit::vst3::Plug> MakeThrowing(kit::vst3::HostEdits&) { throw std::runtime_error("no instance"); }
std::unique_ptr<kit::vst3::Plug> MakeNothing(kit::vst3::HostEdits&) { return nullptr; }

TEST(Vst3WrapperCreation, APlugInThatCannotBeMadeGivesNoInstance) {
    EXPECT_EQ(IPlugVST3::Create(&MakeThrowing), nullptr);
    EXPECT_EQ(IPlugVST3::Create(&MakeNothing), nullptr);
    EXPECT_EQ(IPlugVST3::Create(nullptr), nullptr);
}

}  // namespace
