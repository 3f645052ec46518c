// Hosts that break VST3's threading rules: one that re-activates the processor (with a new rate and a larger
// block) while its audio thread is still inside process(), and one that calls process() from two threads at
// once while its user-interface thread saves the state. The plug-in must neither crash nor hang in either:
// a process call that meets a reset or another call gives silence, and a reset waits for the call inside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/params.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/vst3/module_loader.h"
#include "tests/vst3/vst3_host.h"

namespace {

using namespace heron::test;

// One instance of the bundle's class, set up, active and processing.
class RuleBreakingHost : public ::testing::Test {
protected:
    void SetUp() override {
        module = OpenModule();
        ASSERT_NE(module, nullptr) << ModuleError();
        auto getFactory = reinterpret_cast<GetFactoryProc>(ModuleSymbol(module, "GetPluginFactory"));
        ASSERT_TRUE(getFactory);
        ASSERT_TRUE(EnterModule(module));
        factory = getFactory();
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        component->queryInterface(IAudioProcessor::iid, &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        Activate(48000, 256);
    }
    void TearDown() override {
        if (processor) {
            processor->setProcessing(false);
            component->setActive(false);
            component->terminate();
            processor->release();
            EXPECT_EQ(component->release(), 0u);
        }
        if (factory) {
            EXPECT_EQ(factory->release(), 0u);
        }
        if (module) {
            EXPECT_TRUE(ExitModule(module));
            CloseModule(module);
        }
    }
    // The host's re-activation, in the order hosts use when the rate or the block size changes.
    void Activate(double rate, int maxBlock) {
        processor->setProcessing(false);
        component->setActive(false);
        ProcessSetup setup{kRealtime, kSample64, maxBlock, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        processor->setProcessing(true);
    }

    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
};

// Parameter changes that hold the audio thread inside process(): the plug-in reads them only once its
// call is under way, so while this waits the test knows the call is inside. Released by the test, or
// after `hold` when the test cannot release it (it is itself waiting for the call to leave).
class HoldingChanges final : public HostObject<IParameterChanges> {
public:
    explicit HoldingChanges(std::chrono::milliseconds holdFor) : hold(holdFor) {}
    int32 PLUGIN_API getParameterCount() override {
        std::unique_lock<std::mutex> lock(mutex);
        if (held) return 0;  // a call reads the count more than once: hold only the first time
        held = true;
        changed.notify_all();
        changed.wait_for(lock, hold, [&] { return released; });
        heldUntilReleased = released;
        if (onLeave) onLeave();
        return 0;
    }
    IParamValueQueue* PLUGIN_API getParameterData(int32 /*index*/) override { return nullptr; }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& /*id*/, int32& /*index*/) override { return nullptr; }
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    std::chrono::milliseconds hold;
    std::function<void()> onLeave;  // on the audio thread, as the held call goes on
    bool heldUntilReleased = false;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
};

// Counts the plug-in's looks at a call's changes: a refused call never reads them.
class CountingChanges final : public HostObject<IParameterChanges> {
public:
    int32 PLUGIN_API getParameterCount() override {
        reads.fetch_add(1);
        return 0;
    }
    IParamValueQueue* PLUGIN_API getParameterData(int32 /*index*/) override { return nullptr; }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& /*id*/, int32& /*index*/) override { return nullptr; }
    std::atomic<int> reads{0};
};

void FillNoise(Buffers<double>& io, int frames, unsigned seed) {
    for (auto& channel : io.in)
        for (int k = 0; k < frames; ++k) {
            seed = seed * 1664525u + 1013904223u;
            channel[static_cast<std::size_t>(k)] = static_cast<double>(seed >> 8) / double(1u << 24) - 0.5;
        }
}

bool AllZero(const Buffers<double>& io, int frames) {
    for (const auto& channel : io.out)
        for (int k = 0; k < frames; ++k)
            if (channel[static_cast<std::size_t>(k)] != 0.0) return false;
    return true;
}

bool AllFinite(const Buffers<double>& io, int frames) {
    for (const auto& channel : io.out)
        for (int k = 0; k < frames; ++k)
            if (!std::isfinite(channel[static_cast<std::size_t>(k)])) return false;
    return true;
}

TEST_F(RuleBreakingHost, ARefusedProcessCallGivesSilenceAndReadsNothing) {
    struct Case {
        const char* name;
        bool active;
    };
    for (const Case c : {Case{"inactive", false}, Case{"active: another call inside", true}}) {
        SCOPED_TRACE(c.name);
        Activate(48000, 256);
        if (!c.active) component->setActive(false);
        HoldingChanges holding(std::chrono::seconds(60));
        std::thread first;
        if (c.active) {
            first = std::thread([&] {
                Buffers<double> io(2, 2, 256);
                FillNoise(io, 256, 1);
                ProcessData data = io.Data(256);
                data.inputParameterChanges = &holding;
                processor->process(data);
                EXPECT_TRUE(AllFinite(io, 256));
            });
            holding.WaitUntilHeld();
        }
        Buffers<double> io(2, 2, 256);
        FillNoise(io, 256, 2);
        for (auto& channel : io.out) channel.assign(channel.size(), 1.0);  // stale data the call must clear
        CountingChanges counting;
        ProcessData data = io.Data(256);
        data.inputParameterChanges = &counting;
        EXPECT_EQ(processor->process(data), kResultOk);
        EXPECT_TRUE(AllZero(io, 256));
        EXPECT_EQ(io.outBus.silenceFlags, 3u);
        EXPECT_EQ(counting.reads.load(), 0);
        if (c.active) {
            holding.Release();
            first.join();
            EXPECT_TRUE(holding.heldUntilReleased);
            // With the first call gone the next one runs again.
            processor->process(data);
            EXPECT_GT(counting.reads.load(), 0);
        }
    }
}

// The re-activation waits for the call inside: the held call finds it not yet done when it goes on.
TEST_F(RuleBreakingHost, AReactivationWaitsForTheProcessCallInside) {
    HoldingChanges holding(std::chrono::milliseconds(300));
    std::atomic<bool> reactivated{false};
    bool reactivatedWhileInside = true;
    holding.onLeave = [&] { reactivatedWhileInside = reactivated.load(); };
    std::thread audio([&] {
        Buffers<double> io(2, 2, 256);
        FillNoise(io, 256, 3);
        ProcessData data = io.Data(256);
        data.inputParameterChanges = &holding;
        processor->process(data);
        EXPECT_TRUE(AllFinite(io, 256));
    });
    holding.WaitUntilHeld();
    Activate(96000, 4096);
    reactivated.store(true);
    holding.Release();
    audio.join();
    EXPECT_FALSE(reactivatedWhileInside) << "the processor was reset under a running process call";
    EXPECT_FALSE(holding.heldUntilReleased);

    Buffers<double> io(2, 2, 4096);
    FillNoise(io, 4096, 4);
    ProcessData data = io.Data(4096);
    EXPECT_EQ(processor->process(data), kResultOk);
    EXPECT_TRUE(AllFinite(io, 4096));
}

// Free-running: two audio threads processing with the looper recording and playing, while the
// user-interface thread re-activates with new rates and larger blocks and saves the state. Nothing may
// crash (the sanitizer builds see a use of freed buffers), and every save must come back.
TEST_F(RuleBreakingHost, TwoAudioThreadsReactivationAndSavesTogether) {
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    auto audioThread = [&](unsigned seed) {
        Buffers<double> io(2, 2, 512);
        long block = 0;
        while (!stop.load()) {
            FillNoise(io, 512, seed + static_cast<unsigned>(block));
            ParamChanges changes;
            // The looper: record on and off, a choke gesture inside the take, play on.
            changes.Add(kPerfLoopRec, 0, (block / 3) % 2 == 0 ? 1.0 : 0.0);
            changes.Add(kPerfChoke, 100, (block / 2) % 2 == 0 ? 1.0 : 0.0);
            changes.Add(kPerfLoopPlay, 200, 1.0);
            ProcessData data = io.Data(block % 2 == 0 ? 512 : 128);
            data.inputParameterChanges = &changes;
            processor->process(data);
            EXPECT_TRUE(AllFinite(io, data.numSamples));
            ++block;
            blocks.fetch_add(1);
        }
    };
    std::thread first(audioThread, 10u), second(audioThread, 20000u);

    const double rates[] = {44100, 48000, 96000};
    const int maxBlocks[] = {512, 1024, 2048, 4096};
    for (int round = 0; round < 60; ++round) {
        Activate(rates[round % 3], maxBlocks[(round / 3) % 4]);
        MemoryStream state;
        EXPECT_EQ(component->getState(&state), kResultOk);
        // Let the audio threads into the new set-up before the next round: a round's wait on blocks
        // processed, not on time.
        const long seen = blocks.load();
        while (blocks.load() < seen + 4) std::this_thread::yield();
    }
    stop.store(true);
    first.join();
    second.join();
}

}  // namespace
