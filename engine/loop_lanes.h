#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The gesture looper: records the motion of performance gestures (one lane each) over 1, 2, 4 or 8
// bars and plays it back in time with the musical position. It works in gesture frames, not samples:
// 96 per beat, 384 per bar, so a loop has at most 3072 frames whatever the tempo and sample rate.
//
// Threads. The audio thread runs ApplyCommands, Advance and the frame operations. The user-interface
// side (serialised by its owner with one mutex) posts whole loops (PostLoopBlob) and copies the current
// loop (ReadLoopBlob). Only the audio side changes which slot is play, undo or record, and only between
// two steps of the sequence counter; the slot values are atomics (release stores, acquire loads where
// the user-interface side copies them) so that a reader copying a slot the audio side has meanwhile
// reused is a retry, not a data race.

constexpr int kLoopMaxLanes = 16;
constexpr int kLoopFramesPerBeat = 96;
constexpr int kLoopFramesPerBar = 384;
constexpr int kLoopMaxFrames = 8 * kLoopFramesPerBar;  // 3072
constexpr int kLoopSlotCount = 4;

// One lane's shape. `extra`: float values besides the on flag (0..3; 0 for a trigger lane).
struct LaneDescriptor {
    std::uint16_t id = 0;
    std::uint8_t type = 0;  // 0 value lane, 1 trigger lane
    std::uint8_t extra = 0;
};

constexpr std::uint8_t kLaneValue = 0;
constexpr std::uint8_t kLaneTrigger = 1;

// One gesture sample of one lane: the gesture is held (`on`), its values (0..1) and whether a trigger
// fired in this sample.
struct LaneRecord {
    std::uint8_t on = 0;
    float values[3] = {0.0f, 0.0f, 0.0f};
    std::uint8_t trigger = 0;
};

// The block's loop controls, built by the engine from its parameters.
struct LoopControls {
    std::uint8_t record = 0;
    std::uint8_t play = 0;
    std::uint8_t clear = 0;
    std::uint8_t oneShot = 0;  // undo/redo request, cleared by the caller after the call
    std::int32_t bars = 2;     // requested loop length; rounded down to 1, 2, 4 or 8
};

enum LoopState : std::uint8_t {
    LoopEmpty = 0,
    LoopArmed = 1,
    LoopRecording = 2,
    LoopStopped = 3,
    LoopPlaying = 4,
    LoopOverdubbing = 5,
};

// Bits 0-3 play slot, 4-7 bars, bit 8 the play slot holds a loop. Written by the audio side only.
using LoopStateWord = std::int32_t;
// Bits 0-3 slot, 4-7 bars, bit 8 valid, kLoopPosted by the user-interface side, kLoopTaken by the
// audio side (the low bits then name the slot handed back).
using LoopCommandWord = std::int32_t;

constexpr std::int32_t kLoopSlotMask = 0xF;
constexpr std::int32_t kLoopValidBit = 0x100;
constexpr std::int32_t kLoopPosted = 0x1000;
constexpr std::int32_t kLoopTaken = 0x2000;
constexpr std::int32_t kLoopPostMask = kLoopPosted | kLoopTaken;

inline int LoopWordSlot(std::int32_t word) { return word & kLoopSlotMask; }
inline int LoopWordBars(std::int32_t word) { return (word >> 4) & 0xF; }
inline bool LoopWordValid(std::int32_t word) { return (word & kLoopValidBit) != 0; }

class LoopLanes;
// Owner's deleter (LoopLanes::Free), for std::unique_ptr.
struct LoopLanesFree {
    void operator()(LoopLanes* lanes) const noexcept;
};

class LoopLanes {
public:
    LoopLanes();
    ~LoopLanes();
    LoopLanes(const LoopLanes&) = delete;
    LoopLanes& operator=(const LoopLanes&) = delete;

    // The owner's deleter: the slots go with the object.
    static void Free(LoopLanes* lanes) noexcept;

    // Not real-time (allocates the slots). False, with nothing changed, when two lanes share an id.
    // The same lanes as before keep the slots and the loop.
    bool Configure(std::int32_t count, const LaneDescriptor* lanes);

    // Audio thread, once per block before its samples.
    void ApplyCommands(const LoopControls& controls);
    // Audio thread, once per sample while armed, recording, playing or overdubbing. `position` in beats;
    // a non-finite position counts as no movement. `in` and `out` hold laneCount records.
    void Advance(double position, const LaneRecord* in, LaneRecord* out);
    // Ends a running pass (committing it) and enters newState.
    void SetState(LoopState newState, std::int32_t frame);

    void RecordFrame(std::int32_t slot, std::int32_t frame, const LaneRecord* in);
    void PlayFrame(std::int32_t slot, std::int32_t frame, bool fresh, const LaneRecord* in, LaneRecord* out);
    void ClearSlot(std::int32_t slot);

    // Blob I/O on one slot. ReadBlobSlot expects a blob that ValidateLoopBlob accepted; lanes that this
    // configuration lacks, or has in another shape, are skipped. WriteBlob appends the configured lanes
    // in configuration order; it writes nothing for a slot or length it cannot hold.
    void ReadBlobSlot(std::int32_t slot, const std::uint8_t* data);
    void WriteBlob(std::vector<std::uint8_t>& out, std::int32_t slot, std::int32_t bars) const;

    // User-interface side, under the owner's lanes mutex. Posts a loop for the audio side to take at its
    // next block: size 0 posts "no loop" (true); an invalid blob posts "no loop" and returns false;
    // false without a post while unconfigured. Never waits for the audio thread.
    bool PostLoopBlob(const std::uint8_t* data, std::size_t size);
    // User-interface side, under the same mutex: the current loop as a blob (empty for none), copied
    // under the sequence counter and retried until no commit interleaved; when the audio side stays
    // mid-change for kLoopReadPatience, the last whole copy this side made (empty before the first).
    void ReadLoopBlob(std::vector<std::uint8_t>& out) const;
    static constexpr std::chrono::milliseconds kLoopReadPatience{250};

    // Slot value access for tests and tools (relaxed; the sequence protocol orders it).
    std::uint16_t SlotValue(std::int32_t slot, std::int64_t index) const {
        return slots[slot][index].load(std::memory_order_relaxed);
    }

    LoopState CurrentState() const { return state.load(std::memory_order_relaxed); }

    // Configuration (written by Configure only).
    std::int32_t laneCount = 0;
    LaneDescriptor lanes[kLoopMaxLanes] = {};
    std::int32_t valueOffset[kLoopMaxLanes] = {};
    std::int32_t stride = 0;
    std::int64_t slotSize = 0;
    std::unique_ptr<std::atomic<std::uint16_t>[]> slots[kLoopSlotCount];

    // Slot roles. The first three belong to the audio side; spareSlot to the user-interface side
    // (-1 while its slot is posted).
    std::int32_t playSlot = 0, undoSlot = 1, recordSlot = 2;
    std::int32_t spareSlot = 3;

    // Hand-over words.
    std::atomic<LoopCommandWord> commandWord{0};
    std::atomic<std::int32_t> publishedSequence{0};  // readers' copy of `sequence`
    std::int32_t sequence = 0;                       // audio side; odd while it changes slots
    std::atomic<LoopStateWord> stateWord{0};
    // User-interface side (under its mutex): ReadLoopBlob's last copy made between two equal even counts.
    mutable std::vector<std::uint8_t> lastWholeBlob;

    // View for the editor, read without a lock (a torn read costs one frame of display).
    std::atomic<std::uint8_t> viewState{0};
    std::atomic<std::int32_t> viewBars{2};
    std::atomic<double> viewPosition{0.0};
    std::atomic<std::uint8_t> viewLaneFlags[kLoopMaxLanes] = {};  // bit 0 on, 1 trigger, 2 from the loop
    std::atomic<float> viewLaneValues[kLoopMaxLanes][3] = {};

    // Audio-side state. `state` is also read by the idle handler.
    std::atomic<LoopState> state{LoopEmpty};
    std::int32_t bars = 2;
    double position = 0.0;  // loop progress 0..1 of the last Advance
    std::atomic<std::uint8_t> configured{0};
    std::uint8_t prevRecord = 0, prevPlay = 0, prevClear = 0;
    LaneRecord lastIn[kLoopMaxLanes] = {};
    std::uint8_t loopValid = 0;
    std::uint8_t undoValid = 0;
    std::uint8_t undoAvailable = 0;
    std::int32_t undoBars = 2;
    std::uint8_t havePosition = 0;
    double lastPosition = 0.0;
    std::int32_t lastPlayFrame = -1;
    std::uint8_t recording = 0;
    std::uint8_t overdubPending = 0;
    std::uint8_t dirty = 0;
    std::uint8_t resumeState = LoopPlaying;
    std::int32_t recLastFrame = 0;
    std::int32_t recFrames = 0;
    std::uint8_t touched[kLoopMaxLanes] = {};
    std::uint8_t armFresh = 0;
    std::uint8_t heldAtArm[kLoopMaxLanes] = {};

private:
    void StoreState(LoopState s) { state.store(s, std::memory_order_relaxed); }
    // One step of the sequence counter; a reader that sees any change made after an odd value also
    // sees that value, and the even value is published after the changes that precede it.
    void SequenceStep();
    void PublishStateWord(std::int32_t word) { stateWord.store(word, std::memory_order_release); }
    std::int32_t CurrentStateWord() const;
    void CommitRecording();
    void CommitOverdub();
    void ClearViewLanes(std::uint8_t keepMask);
};
