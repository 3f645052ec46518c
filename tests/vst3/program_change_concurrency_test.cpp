// The bundle's built-in presets chosen by a host that guards its program change with a lock of its own:
// it holds a non-recursive mutex around the change and takes it again when the plug-in restarts it, on
// any thread but its processing thread. A plug-in that calls the host back from inside the change would
// hang such a host for good; this one must tell it afterwards, and load each change once, in the order
// the host made it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/params.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/vst3/vst3_host.h"

namespace {

using namespace heron::test;

constexpr ParamID kProgramParamId = 0x10001;
constexpr int kPresets = 15;

double ProgramValue(int preset) { return preset / double(kPresets - 1); }

// Ends the process when the test has not finished in time: a deadlock between the host's threads and the
// plug-in's would otherwise hang the test run instead of failing it.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds bound = std::chrono::seconds(120))
        : mThread([this, what, bound] {
              std::unique_lock<std::mutex> lock(mMutex);
              if (!mDoneCv.wait_for(lock, bound, [this] { return mDone; })) {
                  std::fprintf(stderr, "%s: no progress for %lld s, the host and the plug-in wait for each other\n",
                               what, static_cast<long long>(bound.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mDoneCv.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDoneCv;
    bool mDone = false;
    std::thread mThread;
};

// The host. Its lock is a plain std::mutex: taking it again on the thread that holds it would hang, so
// restartComponent reports that case as a fault instead of locking.
class LockingHost final : public HostObject<IComponentHandler> {
public:
    ~LockingHost() { WaitForLastRelease(); }

    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        if (std::this_thread::get_id() == lockOwner.load()) {
            Fault("restartComponent from inside the host's own program change");
            return kResultFalse;
        }
        if (std::this_thread::get_id() == processingThread.load()) Fault("restartComponent on the processing thread");
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mEntered;
        }
        mChanged.notify_all();
        std::lock_guard<std::mutex> hostLock(mLock);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mRestarts;
            if (flags != kParamValuesChanged) mFaults.push_back("restart flags " + std::to_string(flags));
        }
        mChanged.notify_all();
        return kResultOk;
    }

    // The host's lock, held by the calling thread for the object's life.
    class Hold {
    public:
        explicit Hold(LockingHost& host) : mHost(host), mLock(host.mLock) {
            mHost.lockOwner.store(std::this_thread::get_id());
        }
        ~Hold() { mHost.lockOwner.store(std::thread::id()); }

    private:
        LockingHost& mHost;
        std::lock_guard<std::mutex> mLock;
    };

    // Waits (bounded) until `count` restarts went through, or `count` calls reached the host's lock.
    bool WaitForRestarts(int count) {
        return WaitFor([&] { return mRestarts >= count; });
    }
    bool WaitForEntered(int count) {
        return WaitFor([&] { return mEntered >= count; });
    }
    int Restarts() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRestarts;
    }
    std::vector<std::string> Faults() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFaults;
    }

    std::atomic<std::thread::id> lockOwner{};
    std::atomic<std::thread::id> processingThread{};

private:
    void Fault(const std::string& what) {
        std::lock_guard<std::mutex> lock(mMutex);
        mFaults.push_back(what);
    }
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(20), done);
    }

    std::mutex mLock;  // the host's own lock
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mEntered = 0, mRestarts = 0;
    std::vector<std::string> mFaults;
};

// One instance of the bundle's class, initialised, set up and processing, with the host as its handler.
class HostedInstance {
public:
    explicit HostedInstance(LockingHost& host) : mHost(host) {
        IPluginFactory* factory = Factory();
        if (!factory) return;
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
        controller->setComponentHandler(&host);
        ProcessSetup setup{kRealtime, kSample64, 512, 48000};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }
    ~HostedInstance() {
        if (component) {
            processor->setProcessing(false);
            component->setActive(false);
            component->terminate();
            controller->release();
            processor->release();
            component->release();
        }
    }
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;

    struct Point {
        ParamID id;
        int offset;
        double value;
    };
    // One block with these queue points, processed on a thread of its own: the host's processing thread.
    void Process(const std::vector<Point>& points) {
        std::thread audio([&] {
            mHost.processingThread.store(std::this_thread::get_id());
            ParamChanges changes;
            for (const Point& p : points) changes.Add(p.id, p.offset, p.value);
            Buffers<double> io(2, 2, 128);
            ProcessData data = io.Data(128);
            data.inputParameterChanges = &changes;
            EXPECT_EQ(processor->process(data), kResultOk);
            mHost.processingThread.store(std::thread::id());
        });
        audio.join();
    }

    std::array<double, kNumParams> Values() const {
        std::array<double, kNumParams> v{};
        for (int i = 0; i < kNumParams; ++i)
            v[static_cast<std::size_t>(i)] = controller->getParamNormalized(static_cast<ParamID>(i));
        return v;
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

private:
    // The module stays loaded for the test program's life, as a host keeps it while it has instances.
    static IPluginFactory* Factory() {
        static void* module = [] {
            void* handle = dlopen(HERON_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
            auto entry = handle ? reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry")) : nullptr;
            if (entry) entry(handle);
            return handle;
        }();
        auto get = module ? reinterpret_cast<GetFactoryProc>(dlsym(module, "GetPluginFactory")) : nullptr;
        return get ? get() : nullptr;
    }

    LockingHost& mHost;
};

// The values of every built-in preset, each chosen on a fresh instance.
std::vector<std::array<double, kNumParams>> PresetValues() {
    std::vector<std::array<double, kNumParams>> values;
    for (int p = 0; p < kPresets; ++p) {
        LockingHost host;
        HostedInstance fx(host);
        fx.controller->setParamNormalized(kProgramParamId, ProgramValue(p));
        values.push_back(fx.Values());
    }
    return values;
}

void ExpectValues(const std::array<double, kNumParams>& got, const std::array<double, kNumParams>& want,
                  int except = -1) {
    for (int i = 0; i < kNumParams; ++i) {
        if (i == except) continue;
        EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 1e-9) << "parameter " << i;
    }
}

TEST(Vst3ProgramChange, EveryPresetLoadsWithoutHangingAHostThatLocksAroundIt) {
    Watchdog watchdog("loading the built-in presets");
    const auto presets = PresetValues();
    for (int p = 1; p < kPresets; ++p)
        ASSERT_NE(presets[static_cast<std::size_t>(p)], presets[static_cast<std::size_t>(p - 1)]) << p;

    enum Way { kSetParam, kQueue, kBoth };
    for (const Way way : {kSetParam, kQueue, kBoth}) {
        SCOPED_TRACE(way == kSetParam ? "setParamNormalized" : way == kQueue ? "parameter queue" : "both");
        LockingHost host;
        HostedInstance fx(host);
        ASSERT_NE(fx.component, nullptr);
        for (int p = 0; p < kPresets; ++p) {
            SCOPED_TRACE(p);
            // Preset 0 is where a fresh instance stands: start from the last one, so every load shows.
            const int preset = (p + kPresets - 1) % kPresets;
            {
                LockingHost::Hold hold(host);
                if (way != kQueue) {
                    ASSERT_EQ(fx.controller->setParamNormalized(kProgramParamId, ProgramValue(preset)), kResultOk);
                }
                if (way != kSetParam) fx.Process({{kProgramParamId, 0, ProgramValue(preset)}});
            }
            ASSERT_TRUE(host.WaitForRestarts(p + 1)) << "the host never heard of the change";
            ExpectValues(fx.Values(), presets[static_cast<std::size_t>(preset)]);
        }
        EXPECT_EQ(host.Faults(), std::vector<std::string>{});
    }
}

TEST(Vst3ProgramChange, MixSetAfterAProgramChangeKeepsTheHostsValue) {
    Watchdog watchdog("a program change, then Mix");
    const auto presets = PresetValues();
    constexpr int kPreset = 13;  // "Ping-Pong Fourths": Mix 0.4
    constexpr int kBefore = 4;   // "Birdfeeder": Mix 0.35
    constexpr double kHostMix = 0.77;
    const double program = ProgramValue(kPreset);
    struct Case {
        const char* name;
        bool pick;                           // setParamNormalized of the program first
        std::vector<HostedInstance::Point> block;  // then one block with these points
        bool mixAfterBlock;                  // then setParamNormalized of Mix
        bool hostMixWins;
    };
    const Case cases[] = {
        {"pick, its echo in the next block, then Mix", true, {{kProgramParamId, 0, program}}, true, true},
        {"pick, then its echo and Mix in one block", true, {{kProgramParamId, 0, program}, {kMix, 32, kHostMix}}, false,
         true},
        {"program then Mix in one block", false, {{kProgramParamId, 0, program}, {kMix, 32, kHostMix}}, false, true},
        {"program and Mix at one frame, in that order",
         false,
         {{kProgramParamId, 16, program}, {kMix, 16, kHostMix}},
         false,
         true},
        {"Mix then program in one block", false, {{kMix, 0, kHostMix}, {kProgramParamId, 32, program}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockingHost host;
        HostedInstance fx(host);
        ASSERT_NE(fx.component, nullptr);
        {
            // The plug-in's idle thread is held inside the host, waiting for its lock, while the host makes
            // its changes; so the idle tick that follows them sees them all, and a program change that
            // it wrongly loads again has been loaded before the host hears of the change.
            LockingHost::Hold hold(host);
            ASSERT_EQ(fx.controller->setParamNormalized(kProgramParamId, ProgramValue(kBefore)), kResultOk);
            ASSERT_TRUE(host.WaitForEntered(1));
            if (c.pick) {
                ASSERT_EQ(fx.controller->setParamNormalized(kProgramParamId, program), kResultOk);
            }
            fx.Process(c.block);
            if (c.mixAfterBlock) {
                ASSERT_EQ(fx.controller->setParamNormalized(kMix, kHostMix), kResultOk);
            }
        }
        ASSERT_TRUE(host.WaitForRestarts(2));
        const auto values = fx.Values();
        const auto& preset = presets[kPreset];
        EXPECT_NEAR(values[kMix], c.hostMixWins ? kHostMix : preset[kMix], 1e-9);
        ExpectValues(values, preset, kMix);
        EXPECT_EQ(host.Faults(), std::vector<std::string>{});
    }
}

}  // namespace
