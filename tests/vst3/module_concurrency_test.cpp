// The bundle's instance used from three threads at once, as hosts do: the audio thread processing with
// automation, program changes and notes, the host's user-interface thread editing, choosing presets,
// reading texts and saving and restoring state, and the kit's idle timer running beside both, loading the
// audio thread's program changes and telling the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/vst3/module_loader.h"
#include "tests/vst3/vst3_host.h"

namespace {

using namespace heron::test;

constexpr ParamID kProgramParam = 0x10001;

TEST(Vst3ModuleConcurrency, AudioUserInterfaceAndIdleThreadsTogether) {
    void* module = OpenModule();
    ASSERT_NE(module, nullptr) << ModuleError();
    auto getFactory = reinterpret_cast<GetFactoryProc>(ModuleSymbol(module, "GetPluginFactory"));
    ASSERT_TRUE(getFactory);
    ASSERT_TRUE(EnterModule(module));
    IPluginFactory* factory = getFactory();
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    component->queryInterface(IAudioProcessor::iid, &obj);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    component->queryInterface(IEditController::iid, &obj);
    auto* controller = static_cast<IEditController*>(obj);
    ComponentHandler handler;
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    controller->setComponentHandler(&handler);
    ProcessSetup setup{kRealtime, kSample64, 512, 48000};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    processor->setProcessing(true);

    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        Buffers<double> io(2, 2, 512);
        long frame = 0;
        while (!stop.load()) {
            for (int k = 0; k < 512; ++k, ++frame) io.in[0][k] = io.in[1][k] = std::sin(frame * 0.05);
            ParamChanges changes;
            changes.Add(0, 100, (frame / 512 % 10) / 10.0);  // Mix
            changes.Add(0x10000, 300, frame / 512 % 7 == 0 ? 1.0 : 0.0);
            changes.Add(49, 0, frame / 512 % 2);  // Tap Tempo: a rising edge every other block
            if (frame / 512 % 5 == 0) {
                changes.Add(kProgramParam, 50, (frame / 512 / 5 % 15) / 14.0);
                changes.Add(2, 60, (frame / 512 % 3) / 3.0);  // a change after the program change
            }
            EventList events;
            events.NoteOn(50, 60 + static_cast<int>(frame / 512 % 12), 0.9f);
            events.NoteOff(400, 60 + static_cast<int>(frame / 512 % 12));
            ProcessData data = io.Data(512);
            data.inputParameterChanges = &changes;
            data.inputEvents = &events;
            processor->process(data);
            for (int k = 0; k < 512; ++k) ASSERT_TRUE(std::isfinite(io.out[0][k]) && std::isfinite(io.out[1][k]));
            blocks.fetch_add(1);
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        ++round;
        controller->setParamNormalized(10, (round % 50) / 50.0);  // Free Time
        controller->setParamNormalized(27, (round % 3) / 2.0);    // MIDI Mode
        if (round % 7 == 0) controller->setParamNormalized(kProgramParam, (round / 7 % 15) / 14.0);
        String128 text{};
        controller->getParamStringByValue(9, 0.5, text);
        (void)controller->getParamNormalized(0);
        if (round % 20 == 0) {
            MemoryStream state;
            EXPECT_EQ(component->getState(&state), kResultOk);
            saved.Rewind();
            EXPECT_EQ(component->setState(&saved), kResultOk);
        }
        PumpMessagesFor(std::chrono::microseconds(300));  // the idle task runs here on Windows
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 10);
    // The idle thread told the host of the loads (a later tick tells it of any still waiting).
    EXPECT_TRUE(handler.WaitForRestarts(1));

    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    controller->release();
    processor->release();
    EXPECT_EQ(component->release(), 0u);
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(ExitModule(module));
    CloseModule(module);
}

}  // namespace
