// The VST3 bundle as a host drives it: the time from dlopen to the first processed block, and the cost of
// a 512-frame stereo block through the module beside the engine alone (48 kHz, default sound, a sine in).
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/delay_engine.h"
#include "engine/params.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// On a shared machine the least disturbed repetition says most: run with --benchmark_repetitions.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr double kRate = 48000;
constexpr int kFrames = 512;

std::vector<float> Sine(int frames) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k)
        x[k] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * k / kRate));
    return x;
}

// One loaded, created, set-up and active instance of the bundle's class.
struct Loaded {
    void* module = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;

    bool Open(int32 sampleSize) {
        module = dlopen(HERON_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module) return false;
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(module, "GetPluginFactory"));
        if (!entry || !getFactory || !entry(module)) return false;
        IPluginFactory* factory = getFactory();
        PClassInfo info;
        factory->getClassInfo(0, &info);
        void* obj = nullptr;
        factory->createInstance(info.cid, IComponent::iid, &obj);
        factory->release();
        component = static_cast<IComponent*>(obj);
        if (!component) return false;
        component->queryInterface(IAudioProcessor::iid, &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        component->initialize(nullptr);
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        processor->setBusArrangements(&in, 1, &out, 1);
        ProcessSetup setup{kRealtime, sampleSize, kFrames, kRate};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
        return true;
    }
    void Close() {
        if (component) {
            processor->setProcessing(false);
            component->setActive(false);
            component->terminate();
            processor->release();
            component->release();
        }
        component = nullptr;
        processor = nullptr;
        if (module) {
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"))) exit();
            dlclose(module);
        }
        module = nullptr;
    }
};

template <typename Sample>
void ProcessBlock(IAudioProcessor* processor, std::vector<Sample>& inL, std::vector<Sample>& inR,
                  std::vector<Sample>& outL, std::vector<Sample>& outR) {
    Sample* ins[2] = {inL.data(), inR.data()};
    Sample* outs[2] = {outL.data(), outR.data()};
    AudioBusBuffers inBus, outBus;
    inBus.numChannels = 2;
    outBus.numChannels = 2;
    if constexpr (std::is_same_v<Sample, double>) {
        inBus.channelBuffers64 = ins;
        outBus.channelBuffers64 = outs;
    } else {
        inBus.channelBuffers32 = ins;
        outBus.channelBuffers32 = outs;
    }
    ProcessData data;
    data.symbolicSampleSize = std::is_same_v<Sample, double> ? kSample64 : kSample32;
    data.numSamples = kFrames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    processor->process(data);
}

// dlopen, factory, instance, initialize, buses, setup, activate and one processed block. The module is
// closed and unloaded again outside the timing; "unloaded" reports whether dlclose really let it go, so
// that every iteration paid for a fresh load (a module that registered a thread-local destructor stays
// loaded), and "first_ms" is the first load of the process, which always starts cold.
void BM_DlopenToFirstBlock(benchmark::State& state) {
    const std::vector<float> sine = Sine(kFrames);
    std::vector<double> inL(sine.begin(), sine.end()), inR = inL, outL(kFrames), outR(kFrames);
    int unloaded = 0;
    double firstMs = -1;  // the process's first load: nothing of the module in memory yet
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Loaded fx;
        if (!fx.Open(kSample64)) {
            state.SkipWithError("the bundle did not load");
            break;
        }
        ProcessBlock<double>(fx.processor, inL, inR, outL, outR);
        benchmark::DoNotOptimize(outL.data());
        if (firstMs < 0)
            firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        fx.Close();
        unloaded += dlopen(HERON_VST3_MODULE, RTLD_NOW | RTLD_NOLOAD) == nullptr;
        state.ResumeTiming();
    }
    state.counters["unloaded"] = static_cast<double>(unloaded) / static_cast<double>(state.iterations());
    state.counters["first_ms"] = firstMs;
}
BENCHMARK(BM_DlopenToFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(20)->ComputeStatistics("min", Fastest);

void BM_EngineAlone512(benchmark::State& state) {
    DelayEngine engine;
    engine.Reset(kRate);
    for (int i = 0; i < kNumParams; ++i) engine.SetParam(i, GetParamDef(i).defaultValue);
    std::vector<float> inL = Sine(kFrames), inR = inL, outL(kFrames), outR(kFrames);
    for (auto _ : state) {
        engine.Process(inL.data(), inR.data(), outL.data(), outR.data(), kFrames);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_EngineAlone512)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

template <typename Sample>
void BM_ModuleBlock512(benchmark::State& state) {
    Loaded fx;
    if (!fx.Open(std::is_same_v<Sample, double> ? kSample64 : kSample32)) {
        state.SkipWithError("the bundle did not load");
        return;
    }
    const std::vector<float> sine = Sine(kFrames);
    std::vector<Sample> inL(sine.begin(), sine.end()), inR = inL, outL(kFrames), outR(kFrames);
    for (auto _ : state) {
        ProcessBlock<Sample>(fx.processor, inL, inR, outL, outR);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    fx.Close();
}
BENCHMARK(BM_ModuleBlock512<double>)
    ->Name("BM_ModuleBlock512_64bit")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ModuleBlock512<float>)
    ->Name("BM_ModuleBlock512_32bit")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// The same blocks through the engine alone and through the module, in turns, so that both see the same
// machine load: "ratio" is the module's time over the engine's.
template <typename Sample>
void BM_ModuleOverEngine512(benchmark::State& state) {
    Loaded fx;
    if (!fx.Open(std::is_same_v<Sample, double> ? kSample64 : kSample32)) {
        state.SkipWithError("the bundle did not load");
        return;
    }
    DelayEngine engine;
    engine.Reset(kRate);
    for (int i = 0; i < kNumParams; ++i) engine.SetParam(i, GetParamDef(i).defaultValue);
    engine.SetTransport(false, 120, 0);
    std::vector<float> engInL = Sine(kFrames), engInR = engInL, engOutL(kFrames), engOutR(kFrames);
    std::vector<Sample> inL(engInL.begin(), engInL.end()), inR = inL, outL(kFrames), outR(kFrames);
    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime{}, moduleTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.Process(engInL.data(), engInR.data(), engOutL.data(), engOutR.data(), kFrames);
        const auto t1 = Clock::now();
        ProcessBlock<Sample>(fx.processor, inL, inR, outL, outR);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(engOutL.data());
        benchmark::DoNotOptimize(outL.data());
        engineTime += t1 - t0;
        moduleTime += t2 - t1;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(moduleTime).count() / std::chrono::duration<double>(engineTime).count();
    state.counters["engine_us"] =
        std::chrono::duration<double, std::micro>(engineTime).count() / static_cast<double>(state.iterations());
    state.counters["module_us"] =
        std::chrono::duration<double, std::micro>(moduleTime).count() / static_cast<double>(state.iterations());
    fx.Close();
}
BENCHMARK(BM_ModuleOverEngine512<double>)->Name("BM_ModuleOverEngine512_64bit")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModuleOverEngine512<float>)->Name("BM_ModuleOverEngine512_32bit")->Unit(benchmark::kMicrosecond);

}  // namespace
