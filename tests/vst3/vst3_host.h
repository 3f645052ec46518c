#pragma once
// The host's side of the VST3 interfaces, for tests: a memory stream, an event list, parameter change
// queues, a component handler that records edits, and audio buffers for one process call. The objects
// live on the test's stack; their reference counts are kept but never delete them.
#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "tests/support/message_pump.h"

namespace heron::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The SDK's interfaces declare no destructor, in the COM manner; these objects live on a test's stack and
// are never deleted through an interface, so -Wnon-virtual-dtor's complaint about them does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface>
class HostObject : public Interface {
public:
    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override {
        if (FUnknownPrivate::iidEqual(interfaceId, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(interfaceId, Interface::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    std::atomic<uint32> refs{1};

    // A host keeps a reference-counted object alive until its last reference is released. These
    // objects live on a test's stack instead, so an object that the plug-in's timer thread may still
    // be calling waits (boundedly) in its own destructor, while it is still whole, for that last
    // release.
    void WaitForLastRelease() {
        for (int i = 0; i < 5000 && refs.load() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

protected:
    ~HostObject() = default;
};
#pragma GCC diagnostic pop

// A growable byte stream. readPiece caps each read, to imitate hosts that hand out short reads.
class MemoryStream final : public HostObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (numBytes < 0) return kInvalidArgument;
        int32 n = static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(numBytes), bytes.size() - pos));
        if (readPiece > 0) n = std::min(n, readPiece);
        if (n > 0) std::memcpy(buffer, bytes.data() + pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (numBytes < 0 || failWrites) return kResultFalse;
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        if (pos + static_cast<std::size_t>(numBytes) > bytes.size())
            bytes.resize(pos + static_cast<std::size_t>(numBytes));
        std::memcpy(bytes.data() + pos, p, static_cast<std::size_t>(numBytes));
        pos += static_cast<std::size_t>(numBytes);
        if (numBytesWritten) *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 to, int32 mode, int64* result) override {
        int64 base = mode == kIBSeekSet   ? 0
                     : mode == kIBSeekCur ? static_cast<int64>(pos)
                                          : static_cast<int64>(bytes.size());
        const int64 target = base + to;
        if (target < 0 || target > static_cast<int64>(bytes.size())) return kResultFalse;
        pos = static_cast<std::size_t>(target);
        if (result) *result = target;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* where) override {
        if (!where) return kInvalidArgument;
        *where = static_cast<int64>(pos);
        return kResultOk;
    }
    void Rewind() { pos = 0; }

    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    int32 readPiece = 0;
    bool failWrites = false;
};

class EventList final : public HostObject<IEventList> {
public:
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override {
        if (index < 0 || index >= getEventCount()) return kInvalidArgument;
        e = events[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override {
        events.push_back(e);
        return kResultOk;
    }
    void NoteOn(int offset, int pitch, float velocity, int channel = 0) {
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn.channel = static_cast<int16>(channel);
        e.noteOn.pitch = static_cast<int16>(pitch);
        e.noteOn.velocity = velocity;
        e.noteOn.noteId = -1;
        events.push_back(e);
    }
    void NoteOff(int offset, int pitch, int channel = 0) {
        Event e{};
        e.type = Event::kNoteOffEvent;
        e.sampleOffset = offset;
        e.noteOff.channel = static_cast<int16>(channel);
        e.noteOff.pitch = static_cast<int16>(pitch);
        e.noteOff.noteId = -1;
        events.push_back(e);
    }
    std::vector<Event> events;
};

class ParamQueue final : public HostObject<IParamValueQueue> {
public:
    explicit ParamQueue(ParamID paramId) : id(paramId) {}
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kInvalidArgument;
        offset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32 offset, ParamValue value, int32& index) override {
        points.emplace_back(offset, value);
        index = getPointCount() - 1;
        return kResultOk;
    }
    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class ParamChanges final : public HostObject<IParameterChanges> {
public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<std::size_t>(index)].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override {
        queues.push_back(std::make_unique<ParamQueue>(id));
        index = getParameterCount() - 1;
        return queues.back().get();
    }
    void Add(ParamID id, int32 offset, double value) {
        for (auto& q : queues)
            if (q->id == id) {
                q->points.emplace_back(offset, value);
                return;
            }
        queues.push_back(std::make_unique<ParamQueue>(id));
        queues.back()->points.emplace_back(offset, value);
    }
    std::vector<std::unique_ptr<ParamQueue>> queues;
};

class ComponentHandler final : public HostObject<IComponentHandler> {
public:
    ~ComponentHandler() { WaitForLastRelease(); }
    struct Edit {
        char kind;  // 'b' begin, 'p' perform, 'e' end
        ParamID id;
        double value;
    };
    tresult PLUGIN_API beginEdit(ParamID id) override { return Log({'b', id, 0}); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override { return Log({'p', id, v}); }
    tresult PLUGIN_API endEdit(ParamID id) override { return Log({'e', id, 0}); }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            restarts.push_back(flags);
        }
        changed.notify_all();
        return kResultOk;
    }
    std::vector<int32> Restarts() {
        std::lock_guard<std::mutex> lock(mutex);
        return restarts;
    }
    // Waits until `count` restarts have come; false when they have not within the bound (a test fails
    // rather than hangs).
    bool WaitForRestarts(std::size_t count, std::chrono::seconds bound = std::chrono::seconds(10)) {
#ifdef _WIN32
        // They come from this thread's message loop.
        return WaitPumping([&] { return Restarts().size() >= count; }, bound);
#else
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, [&] { return restarts.size() >= count; });
#endif
    }
    std::vector<Edit> Edits() {
        std::lock_guard<std::mutex> lock(mutex);
        return edits;
    }

private:
    tresult Log(const Edit& e) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            edits.push_back(e);
        }
        changed.notify_all();
        return kResultOk;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Edit> edits;
    std::vector<int32> restarts;
};

// Audio buffers for one bus in and one out, in the sample type of the process call.
template <typename Sample>
struct Buffers {
    Buffers(int nIn, int nOut, int frames)
        : in(static_cast<std::size_t>(nIn), std::vector<Sample>(static_cast<std::size_t>(frames))),
          out(static_cast<std::size_t>(nOut), std::vector<Sample>(static_cast<std::size_t>(frames))) {
        for (auto& c : in) inPtrs.push_back(c.data());
        for (auto& c : out) outPtrs.push_back(c.data());
        inBus.numChannels = nIn;
        outBus.numChannels = nOut;
        SetPointers(inBus, inPtrs);
        SetPointers(outBus, outPtrs);
    }
    // A process call's data for `frames` frames (at most the buffers' length).
    ProcessData Data(int frames) {
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = std::is_same_v<Sample, double> ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        return data;
    }
    static void SetPointers(AudioBusBuffers& bus, std::vector<Sample*>& ptrs) {
        if constexpr (std::is_same_v<Sample, double>) bus.channelBuffers64 = ptrs.data();
        else bus.channelBuffers32 = ptrs.data();
    }
    std::vector<std::vector<Sample>> in, out;
    std::vector<Sample*> inPtrs, outPtrs;
    AudioBusBuffers inBus, outBus;
};

}  // namespace heron::test
