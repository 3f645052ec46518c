/*
 * The audio-side gesture looper: ApplyCommands turns control edges into state changes once per
 * block, and Advance maps each sample's musical position to a frame, starts and ends passes, and
 * records into recordSlot or plays from playSlot through RecordFrame and PlayFrame. A slot holds
 * stride 16-bit values per frame, frame after frame, with lane i at valueOffset[i]. Which slot
 * plays, undoes or records changes only by swapping indices between two SequenceStep calls, with
 * the state word published in between, so a reader on the user-interface side can detect that it
 * copied during a change. Configure must run first; until it has, ApplyCommands does nothing and
 * Advance only copies its input to its output.
 */
#include "engine/loop_lanes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
// Every slot write is a release store, so that a reader whose acquire load sees it also sees the
// sequence step that preceded it and retries (the seqlock without fences, which ThreadSanitizer
// understands; on x86 these are plain moves).
constexpr std::memory_order kSlotStore = std::memory_order_release;

// Slot encoding of a float 0..1: 0 at or below 0 (and for NaN, which must never reach the integer
// conversion), 0xFFFF at or above 1, else round(v x 65535) computed in float32.
std::uint16_t EncodeLaneValue(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 0xFFFF;
    // Example: 0.5 gives 0.5 x 65535 + 0.5 = 32768.0, stored as 32768; PlayFrame decodes it as
    // 32768 / 65535, about 0.500008.
    return static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
}

// The frame of a musical position (beats) within a loop of loopBeats beats and loopFrames frames.
// Clamped while still a double, so that no position, however large, overflows the conversion.
std::int32_t FrameAt(double position, double loopBeats, std::int32_t loopFrames, double* phase = nullptr) {
    // t is the position modulo loopBeats, so negative positions wrap forward. Example: 2 bars (8
    // beats) and position 9.25 give t = 1.25, frame floor(1.25 x 96) = 120 and phase 1.25 / 8 =
    // 0.15625.
    double t = position - std::floor(position / loopBeats) * loopBeats;
    double f = std::floor(t * kLoopFramesPerBeat);
    if (!(f >= 0.0)) f = 0.0;
    if (f > loopFrames - 1) f = loopFrames - 1;
    if (phase) {
        double p = t / loopBeats;
        *phase = !(p >= 0.0) ? 0.0 : (p > 1.0 ? 1.0 : p);
    }
    return static_cast<std::int32_t>(f);
}

}  // namespace

LoopLanes::LoopLanes() = default;
LoopLanes::~LoopLanes() = default;

void LoopLanes::Free(LoopLanes* lanes) noexcept { delete lanes; }
void LoopLanesFree::operator()(LoopLanes* lanes) const noexcept { LoopLanes::Free(lanes); }

bool LoopLanes::Configure(std::int32_t count, const LaneDescriptor* descriptors) {
    // A negative count means no lanes, and descriptors is then never read.
    const std::int32_t n = std::clamp(count, 0, kLoopMaxLanes);
    LaneDescriptor next[kLoopMaxLanes] = {};
    for (std::int32_t i = 0; i < n; ++i) {
        next[i] = descriptors[i];
        // Trigger lanes carry only the trigger value, so their extra is forced to 0; value lanes
        // keep at most three extras, matching LaneRecord::values.
        if (next[i].type == kLaneTrigger) next[i].extra = 0;
        else next[i].extra = std::min<std::uint8_t>(next[i].extra, 3);
    }
    // The duplicate check runs before any member is written, so a false return leaves the current
    // loop and slots untouched.
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i + 1; j < n; ++j)
            if (next[i].id == next[j].id) return false;

    // An unchanged lane layout keeps the slots, the loop and every state field.
    if (configured.load(kRelaxed) && n == laneCount) {
        bool same = true;
        for (std::int32_t i = 0; i < n && same; ++i)
            same = next[i].id == lanes[i].id && next[i].type == lanes[i].type && next[i].extra == lanes[i].extra;
        if (same) return true;
    }

    laneCount = n;
    std::int32_t sum = 0;
    // Offsets are running sums of the per-frame value counts. Example: a value lane with extra 2,
    // a value lane with extra 1 and a trigger lane get offsets 0, 3 and 5, and stride 6.
    for (std::int32_t i = 0; i < kLoopMaxLanes; ++i) {
        lanes[i] = next[i];
        valueOffset[i] = i < n ? sum : 0;
        if (i < n) sum += lanes[i].type == kLaneTrigger ? 1 : 1 + lanes[i].extra;
    }
    stride = sum;
    // max(1, stride) keeps a zero-lane configuration from allocating empty slots. Example: stride
    // 6 gives 6 x 3072 = 18432 values per slot, enough for the longest loop of 8 bars.
    slotSize = static_cast<std::int64_t>(std::max(1, stride)) * kLoopMaxFrames;
    // The trailing () zero-fills each new slot. All four slots are replaced, so a changed layout
    // drops the loop and its undo.
    for (auto& slot : slots) slot.reset(new std::atomic<std::uint16_t>[static_cast<std::size_t>(slotSize)]());

    playSlot = 0;
    undoSlot = 1;
    recordSlot = 2;
    spareSlot = 3;
    commandWord.store(0, kRelaxed);
    sequence = 0;
    publishedSequence.store(0, kRelaxed);
    // 2 << 4 is the word CurrentStateWord yields for bars 2, play slot 0 and no valid loop.
    stateWord.store(2 << 4, kRelaxed);
    StoreState(LoopEmpty);
    bars = 2;
    position = 0.0;
    loopValid = undoValid = undoAvailable = 0;
    undoBars = 2;
    lastPlayFrame = -1;
    recording = overdubPending = 0;
    armFresh = 0;
    prevRecord = prevPlay = prevClear = 0;
    havePosition = 0;
    for (std::int32_t i = 0; i < kLoopMaxLanes; ++i) {
        lastIn[i] = LaneRecord{};
        touched[i] = 0;
        heldAtArm[i] = 0;
        viewLaneFlags[i].store(0, kRelaxed);
        for (auto& v : viewLaneValues[i]) v.store(0.0f, kRelaxed);
    }
    viewState.store(LoopEmpty, kRelaxed);
    viewBars.store(bars, kRelaxed);
    viewPosition.store(position, kRelaxed);
    // Publishes the configuration to the user-interface side, which checks `configured` first.
    configured.store(1, std::memory_order_release);
    return true;
}

void LoopLanes::SequenceStep() {
    // Unsigned step: the counter may wrap in a very long session without overflowing a signed int.
    sequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence) + 1u);
    // The odd value needs no ordering of its own: every change that follows it (stateWord, slot
    // values) is a release store. The even value releases all of them.
    publishedSequence.store(sequence, (sequence & 1) ? kRelaxed : std::memory_order_release);
}

// Example: a valid loop of 4 bars in slot 2 gives 0x100 | 0x40 | 2 = 0x142.
std::int32_t LoopLanes::CurrentStateWord() const { return (loopValid ? kLoopValidBit : 0) | (bars << 4) | playSlot; }

void LoopLanes::CommitRecording() {
    SequenceStep();
    // The finished take becomes the play slot and the former play slot becomes the next record
    // slot; undoAvailable is cleared because the undo slot is unchanged.
    std::swap(playSlot, recordSlot);
    loopValid = 1;
    undoAvailable = 0;
    PublishStateWord(CurrentStateWord());
    SequenceStep();
}

void LoopLanes::CommitOverdub() {
    // An overdub pass that wrote nothing leaves the roles as they are, and its record slot is
    // simply reused.
    if (!dirty) return;
    SequenceStep();
    // Three-way rotation. Example: play 0, undo 1, record 2 become play 2, undo 0, record 1, so
    // the pre-overdub loop becomes undoable.
    const std::int32_t oldPlay = playSlot, oldUndo = undoSlot, oldRecord = recordSlot;
    recordSlot = oldUndo;
    undoSlot = oldPlay;
    playSlot = oldRecord;
    undoBars = bars;
    undoValid = 1;
    undoAvailable = 1;
    PublishStateWord(CurrentStateWord());
    SequenceStep();
}

void LoopLanes::ClearViewLanes(std::uint8_t keepMask) {
    for (std::int32_t i = 0; i < kLoopMaxLanes; ++i)
        viewLaneFlags[i].store(viewLaneFlags[i].load(kRelaxed) & keepMask, kRelaxed);
}

void LoopLanes::ApplyCommands(const LoopControls& controls) {
    if (!configured.load(kRelaxed) || laneCount <= 0) return;

    // 1. A loop posted by the user-interface side. The acquire half of the exchange makes the posted
    // slot's contents visible; the release half hands our former play slot back as its spare.
    const LoopCommandWord w = commandWord.load(kRelaxed);
    // Only a word that is posted and not yet taken is acted on.
    if ((w & kLoopPostMask) == kLoopPosted) {
        SequenceStep();
        LoopCommandWord expected = w;
        // If the user-interface side changed the word after the load, the exchange fails, nothing
        // is taken, and the counter still returns to even with the unchanged state word.
        if (commandWord.compare_exchange_strong(expected, playSlot | kLoopTaken, std::memory_order_acq_rel, kRelaxed)) {
            playSlot = LoopWordSlot(w);
            loopValid = LoopWordValid(w) ? 1 : 0;
            // A "no loop" post keeps the current length.
            if (loopValid) bars = LoopWordBars(w);
            undoBars = bars;
            undoValid = undoAvailable = 0;
            recording = overdubPending = 0;
            StoreState(loopValid ? LoopStopped : LoopEmpty);
            lastPlayFrame = -1;
        }
        PublishStateWord(CurrentStateWord());
        SequenceStep();
    }

    // 2. The length is chosen only before a take exists.
    LoopState s = CurrentState();
    if (s == LoopEmpty || s == LoopArmed)
        bars = controls.bars >= 8 ? 8 : controls.bars >= 4 ? 4 : controls.bars >= 2 ? 2 : 1;

    // 3. Edges.
    const bool recordEdge = controls.record && !prevRecord;
    const bool playRise = controls.play && !prevPlay;
    const bool playFall = !controls.play && prevPlay;
    const bool clearEdge = controls.clear && !prevClear;
    // The previous levels are stored even when the state ignores an edge, so a held control never
    // produces a second edge.
    prevRecord = controls.record ? 1 : 0;
    prevPlay = controls.play ? 1 : 0;
    prevClear = controls.clear ? 1 : 0;

    // 4. Clear: a take in progress is dropped; an existing loop is kept in the undo slot.
    if (clearEdge) {
        if (s == LoopArmed) {
            StoreState(LoopEmpty);
        } else if (s == LoopRecording) {
            recording = 0;
            StoreState(LoopEmpty);
        } else if (s == LoopStopped || s == LoopPlaying || s == LoopOverdubbing) {
            // The loop moves to the undo slot, marked valid and undoable, so a one-shot can bring
            // it back; the former undo slot becomes an invalid play slot.
            SequenceStep();
            recording = overdubPending = 0;
            std::swap(playSlot, undoSlot);
            undoBars = bars;
            undoValid = undoAvailable = 1;
            loopValid = 0;
            PublishStateWord(CurrentStateWord());
            SequenceStep();
            StoreState(LoopEmpty);
        }
        // s is re-read so that a record edge in the same block arms from the cleared state.
        s = CurrentState();
    }

    // 5. Record.
    if (recordEdge) {
        switch (s) {
            case LoopEmpty:
                // A fresh take starts from zeros; armFresh makes the next Advance snapshot the
                // inputs.
                ClearSlot(recordSlot);
                armFresh = 1;
                StoreState(LoopArmed);
                break;
            case LoopArmed: StoreState(LoopEmpty); break;
            case LoopRecording:
                CommitRecording();
                recording = overdubPending = 0;
                lastPlayFrame = -1;
                StoreState(LoopPlaying);
                break;
            case LoopOverdubbing:
                CommitOverdub();
                recording = overdubPending = 0;
                lastPlayFrame = -1;
                StoreState(LoopPlaying);
                break;
            case LoopStopped:
            case LoopPlaying: {
                resumeState = s;
                if (s == LoopStopped) lastPlayFrame = -1;
                // Only the current length is copied. Example: 2 bars with stride 6 gives 2 x 6 x
                // 384 = 4608 values. The pass itself starts at the next Advance, through
                // overdubPending; resumeState remembers where a one-shot returns if the pass
                // records nothing.
                const std::int64_t n = static_cast<std::int64_t>(bars) * stride * kLoopFramesPerBar;
                const std::atomic<std::uint16_t>* from = slots[playSlot].get();
                std::atomic<std::uint16_t>* to = slots[recordSlot].get();
                for (std::int64_t k = 0; k < n; ++k) to[k].store(from[k].load(kRelaxed), kSlotStore);
                recording = 0;
                overdubPending = 1;
                dirty = 0;
                for (std::int32_t i = 0; i < kLoopMaxLanes; ++i) touched[i] = heldAtArm[i] = 0;
                StoreState(LoopOverdubbing);
                break;
            }
        }
        s = CurrentState();
    }

    // 6. One-shot: leave an overdub pass that has recorded nothing, then undo (or redo) the last change.
    if (controls.oneShot) {
        // Leaving the empty pass here lets the undo below run in the same block.
        if (s == LoopOverdubbing && !dirty) {
            recording = overdubPending = 0;
            for (auto& t : touched) t = 0;
            StoreState(static_cast<LoopState>(resumeState));
            if (resumeState == LoopStopped) lastPlayFrame = -1;
            s = CurrentState();
        }
        // A swap is its own inverse, and undoAvailable stays set, so each further one-shot
        // alternates between undo and redo.
        if (undoAvailable && s != LoopRecording && s != LoopOverdubbing) {
            SequenceStep();
            std::swap(playSlot, undoSlot);
            std::swap(loopValid, undoValid);
            std::swap(bars, undoBars);
            PublishStateWord(CurrentStateWord());
            SequenceStep();
            // Undoing a clear from Empty or Armed gives a stopped loop; swapping back to an
            // invalid slot empties the looper; Stopped and Playing keep their state.
            if (!loopValid) StoreState(LoopEmpty);
            else if (s == LoopEmpty || s == LoopArmed) StoreState(LoopStopped);
            lastPlayFrame = -1;
            s = CurrentState();
        }
    }

    // 7. Play.
    if (playFall) {
        // Releasing play keeps a running pass: it is committed, then the looper stops.
        if (s == LoopRecording) {
            CommitRecording();
            recording = 0;
            lastPlayFrame = -1;
            StoreState(LoopStopped);
        } else if (s == LoopOverdubbing) {
            CommitOverdub();
            recording = overdubPending = 0;
            lastPlayFrame = -1;
            StoreState(LoopStopped);
        } else if (s == LoopPlaying) {
            StoreState(LoopStopped);
        }
    } else if (playRise && s == LoopStopped) {
        lastPlayFrame = -1;
        StoreState(LoopPlaying);
    }
    s = CurrentState();

    // 8. View.
    viewState.store(s, kRelaxed);
    viewBars.store(bars, kRelaxed);
    viewPosition.store(position, kRelaxed);
    // While armed or recording, the "from the loop" bit (4) is cleared and the on and trigger bits
    // are kept.
    if (s == LoopArmed || s == LoopRecording) ClearViewLanes(static_cast<std::uint8_t>(~4u));
    else if (s == LoopEmpty || s == LoopStopped) ClearViewLanes(0);
}

void LoopLanes::Advance(double positionIn, const LaneRecord* in, LaneRecord* out) {
    // Output starts as the input, so lanes pass through unchanged when nothing plays.
    for (std::int32_t i = 0; i < laneCount; ++i) out[i] = in[i];
    if (!configured.load(kRelaxed) || laneCount <= 0) return;

    const std::int32_t loopFrames = bars * kLoopFramesPerBar;
    const double loopBeats = bars * 4.0;

    // A host may hand us NaN or infinity; that is no movement, never an integer conversion.
    double pos = positionIn;
    if (!std::isfinite(pos)) pos = havePosition ? lastPosition : 0.0;

    bool jump = false;
    if (!havePosition) {
        havePosition = 1;
        lastPosition = pos;
    } else {
        // d is the movement in frames. More than two frames forward or at least one back is
        // checked as a possible jump; the modular frame distance then ignores moves of whole
        // loops. Example: with 768 frames, last frame 766 and now frame 1 give (1 - 766 + 768) %
        // 768 = 3, a jump; frame 101 to 100 gives 767, also a jump.
        const double d = (pos - lastPosition) * kLoopFramesPerBeat;
        if (d <= -1.0 || d > 2.0) {
            const std::int32_t fNow = FrameAt(pos, loopBeats, loopFrames);
            const std::int32_t fLast = FrameAt(lastPosition, loopBeats, loopFrames);
            jump = (fNow - fLast + loopFrames) % loopFrames > 2;
            lastPosition = pos;
        } else if (d < 0.0) {
            // Keeping lastPosition means repeated small backward steps cannot accumulate into
            // drift.
            pos = lastPosition;  // less than a frame backwards: host jitter, not a jump
        } else {
            lastPosition = pos;
        }
    }

    const std::int32_t frame = FrameAt(pos, loopBeats, loopFrames, &position);

    if (recording) {
        if (jump) {
            // A jump ends the pass by committing it and plays on; lastPlayFrame = frame keeps this
            // frame from firing triggers.
            SetState(LoopPlaying, frame);
        } else if (frame != recLastFrame) {
            const std::int32_t previous = recLastFrame;
            // Frames passed since the last sample, wrapping at the loop end. Example: 767 to 1 in
            // 768 frames adds 2. A take may start at any frame and ends after one full loop.
            recFrames += (frame - recLastFrame + loopFrames) % loopFrames;
            recLastFrame = frame;
            if (recFrames >= loopFrames) {
                if (CurrentState() == LoopRecording) CommitRecording();
                else if (CurrentState() == LoopOverdubbing) CommitOverdub();
                recording = overdubPending = 0;
                StoreState(LoopPlaying);
                // playFresh below then sees a new frame, so this frame's triggers fire.
                lastPlayFrame = previous;  // so that this very frame plays
            }
        }
    }

    if (!recording) {
        const LoopState s = CurrentState();
        if (s == LoopArmed) {
            auto extraDiffers = [&](std::int32_t i) {
                for (std::int32_t j = 0; j < lanes[i].extra; ++j)
                    if (!(in[i].values[j] == lastIn[i].values[j])) return true;  // NaN differs
                return false;
            };
            // The first sample after arming only snapshots inputs; value lanes already held are
            // marked so that holding them does not start the take.
            if (armFresh) {
                armFresh = 0;
                for (std::int32_t i = 0; i < laneCount; ++i) {
                    lastIn[i] = in[i];
                    heldAtArm[i] = lanes[i].type == kLaneValue && in[i].on ? 1 : 0;
                }
            } else {
                // A held lane stops counting as held once released or moved.
                for (std::int32_t i = 0; i < laneCount; ++i)
                    if (!in[i].on || extraDiffers(i)) heldAtArm[i] = 0;
            }
            bool start = false;
            for (std::int32_t i = 0; i < laneCount && !start; ++i) {
                // The take starts on any trigger, on a value lane turning on, or on a held lane
                // moving.
                if (lanes[i].type == kLaneTrigger) start = in[i].trigger != 0;
                else start = in[i].on && (!lastIn[i].on || extraDiffers(i));
            }
            if (start) {
                recording = 1;
                overdubPending = 0;
                recLastFrame = frame;
                recFrames = 0;
                dirty = 1;
                // Held lanes are recorded only once they change (see RecordFrame); every other
                // lane, off or on, is written from the first frame.
                for (std::int32_t i = 0; i < kLoopMaxLanes; ++i) touched[i] = heldAtArm[i] ? 0 : 1;
                StoreState(LoopRecording);
            }
        } else if (s == LoopOverdubbing && overdubPending) {
            recording = 1;
            overdubPending = 0;
            recLastFrame = frame;
            recFrames = 0;
            dirty = 0;
            for (std::int32_t i = 0; i < kLoopMaxLanes; ++i) touched[i] = heldAtArm[i] = 0;
        }
    }

    const LoopState s = CurrentState();
    auto playFresh = [&] {
        // Several samples share one frame (at 120 beats per minute, 192 frames a second), so loop
        // triggers fire once per frame; no trigger fires on the first frame after a reset to -1 or
        // on a jump.
        const bool fresh = lastPlayFrame >= 0 && frame != lastPlayFrame && !jump;
        lastPlayFrame = frame;
        return fresh;
    };
    if (s == LoopRecording) {
        RecordFrame(recordSlot, frame, in);
    } else if (s == LoopOverdubbing) {
        RecordFrame(recordSlot, frame, in);
        // Playing from the record slot lets the user hear the copied loop merged with what this
        // pass has written.
        PlayFrame(recordSlot, frame, playFresh(), in, out);
    } else if (s == LoopPlaying) {
        PlayFrame(playSlot, frame, playFresh(), in, out);
    }

    const bool fromLoop = s == LoopPlaying || s == LoopOverdubbing;
    for (std::int32_t i = 0; i < laneCount; ++i) {
        const bool userActive = lanes[i].type == kLaneTrigger ? in[i].trigger != 0 : in[i].on != 0;
        // Bit 2 marks a lane the loop drives while the user leaves it alone.
        const std::uint8_t flags = (out[i].on ? 1 : 0) | (out[i].trigger ? 2 : 0) | (fromLoop && !userActive ? 4 : 0);
        viewLaneFlags[i].store(flags, kRelaxed);
        for (std::int32_t j = 0; j < 3; ++j) viewLaneValues[i][j].store(out[i].values[j], kRelaxed);
    }
    // Updated after recording and playing, since RecordFrame and the arming checks compare against
    // the previous sample.
    for (std::int32_t i = 0; i < laneCount; ++i) lastIn[i] = in[i];
}

void LoopLanes::SetState(LoopState newState, std::int32_t frame) {
    if (CurrentState() == LoopRecording) CommitRecording();
    else if (CurrentState() == LoopOverdubbing) CommitOverdub();
    recording = overdubPending = 0;
    StoreState(newState);
    lastPlayFrame = newState == LoopPlaying ? frame : -1;
}

void LoopLanes::RecordFrame(std::int32_t slot, std::int32_t frame, const LaneRecord* in) {
    if (slot < 0 || slot >= kLoopSlotCount || !slots[slot] || frame < 0 || frame >= kLoopMaxFrames) return;
    std::atomic<std::uint16_t>* base = slots[slot].get() + static_cast<std::int64_t>(frame) * stride;
    for (std::int32_t i = 0; i < laneCount; ++i) {
        const LaneRecord& r = in[i];
        const LaneDescriptor& lane = lanes[i];
        if (heldAtArm[i]) {
            // A held lane counts as unchanged while it stays on with the same extra values.
            bool unchanged = r.on != 0;
            for (std::int32_t j = 0; j < lane.extra && unchanged; ++j) unchanged = r.values[j] == lastIn[i].values[j];
            if (unchanged) continue;  // held motionless since arming: not part of the take
            heldAtArm[i] = 0;
            // Releasing a held lane ends the hold without writing an off value for that frame.
            if (!r.on) continue;
        }
        const bool active = lane.type == kLaneTrigger ? r.trigger != 0 : r.on != 0;
        if (!touched[i]) {
            // Until its first active sample a lane writes nothing, so its values in the slot
            // (zeros or the copied loop) stay; that first sample marks the pass dirty.
            if (!active) continue;
            touched[i] = 1;
            dirty = 1;
        }
        std::atomic<std::uint16_t>* v = base + valueOffset[i];
        if (lane.type == kLaneTrigger) {
            // Triggers are only ever set, so an overdub adds to the loop's triggers and never
            // removes them.
            if (r.trigger) v[0].store(1, kSlotStore);
        } else {
            v[0].store(r.on ? 0xFFFF : 0, kSlotStore);
            for (std::int32_t j = 0; j < lane.extra; ++j) v[1 + j].store(EncodeLaneValue(r.values[j]), kSlotStore);
        }
    }
}

void LoopLanes::PlayFrame(std::int32_t slot, std::int32_t frame, bool fresh, const LaneRecord* in, LaneRecord* out) {
    if (slot < 0 || slot >= kLoopSlotCount || !slots[slot] || frame < 0 || frame >= kLoopMaxFrames) return;
    const std::atomic<std::uint16_t>* base = slots[slot].get() + static_cast<std::int64_t>(frame) * stride;
    for (std::int32_t i = 0; i < laneCount; ++i) {
        const LaneDescriptor& lane = lanes[i];
        const std::atomic<std::uint16_t>* v = base + valueOffset[i];
        if (lane.type == kLaneTrigger) {
            // The user's trigger always passes through; the loop's fires only on a fresh frame.
            out[i].trigger = in[i].trigger || (fresh && v[0].load(kRelaxed) != 0) ? 1 : 0;
        } else if (!in[i].on) {  // the user's own hold wins over the loop
            out[i].on = v[0].load(kRelaxed) != 0 ? 1 : 0;
            for (std::int32_t j = 0; j < lane.extra; ++j)
                out[i].values[j] = static_cast<float>(v[1 + j].load(kRelaxed)) / 65535.0f;
        }
    }
}

void LoopLanes::ClearSlot(std::int32_t slot) {
    if (slot < 0 || slot >= kLoopSlotCount || !slots[slot]) return;
    std::atomic<std::uint16_t>* v = slots[slot].get();
    // The whole slot is cleared, not just the current length, so a later longer loop finds no
    // stale values.
    for (std::int64_t k = 0; k < slotSize; ++k) v[k].store(0, kSlotStore);
}
