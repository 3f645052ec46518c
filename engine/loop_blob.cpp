#include "engine/loop_blob.h"

#include <bitset>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

bool IsLoopBars(std::int32_t bars) { return bars == 1 || bars == 2 || bars == 4 || bars == 8; }

}  // namespace

bool ValidateLoopBlob(const std::uint8_t* data, std::size_t size, std::int32_t& bars) {
    if (!data || size < kLoopBlobHeaderSize) return false;
    if (std::memcmp(data, "OWML", 4) != 0) return false;
    if (ReadU16(data + 4) != kLoopBlobVersion) return false;
    const std::int32_t blobBars = data[6];
    if (!IsLoopBars(blobBars)) return false;
    const std::uint32_t frames = ReadU32(data + 7);
    if (frames != static_cast<std::uint32_t>(blobBars) * kLoopFramesPerBar) return false;
    const int laneCount = data[11];

    std::bitset<65536> seen;  // 8 KiB; cleared per call
    std::size_t at = kLoopBlobHeaderSize;
    for (int lane = 0; lane < laneCount; ++lane) {
        if (size - at < kLoopBlobLaneHeaderSize) return false;
        const std::uint16_t id = ReadU16(data + at);
        const std::uint8_t extra = data[at + 2];
        const std::uint8_t type = data[at + 3];
        if (type > 1 || extra > 3 || (type == 1 && extra != 0)) return false;
        if (seen.test(id)) return false;
        seen.set(id);
        at += kLoopBlobLaneHeaderSize;
        // At most 3072 x 4 x 2 bytes: no overflow in size_t.
        const std::size_t dataBytes = static_cast<std::size_t>(frames) * (extra + 1u) * 2u;
        if (size - at < dataBytes) return false;
        at += dataBytes;
    }
    if (at != size) return false;
    bars = blobBars;
    return true;
}

void LoopLanes::ReadBlobSlot(std::int32_t slot, const std::uint8_t* data) {
    if (slot < 0 || slot >= kLoopSlotCount || !slots[slot]) return;
    // Validated: frames is bars x 384 with bars at most 8, so every frame lies inside the slot.
    const std::uint32_t frames = ReadU32(data + 7);
    const int blocks = data[11];
    std::atomic<std::uint16_t>* dst = slots[slot].get();
    const std::uint8_t* p = data + kLoopBlobHeaderSize;
    for (int b = 0; b < blocks; ++b) {
        const std::uint16_t id = ReadU16(p);
        const std::uint8_t extra = p[2];
        const std::uint8_t type = p[3];
        p += kLoopBlobLaneHeaderSize;
        const std::uint32_t width = extra + 1u;
        int match = -1;
        for (std::int32_t i = 0; i < laneCount; ++i) {
            if (lanes[i].id == id) {
                match = i;
                break;
            }
        }
        if (match >= 0 && lanes[match].type == type && lanes[match].extra == extra) {
            for (std::uint32_t f = 0; f < frames; ++f) {
                std::atomic<std::uint16_t>* v = dst + static_cast<std::int64_t>(f) * stride + valueOffset[match];
                for (std::uint32_t j = 0; j < width; ++j)
                    v[j].store(ReadU16(p + (f * width + j) * 2), std::memory_order_release);
            }
        }
        p += static_cast<std::size_t>(frames) * width * 2;
    }
}

void LoopLanes::WriteBlob(std::vector<std::uint8_t>& out, std::int32_t slot, std::int32_t loopBars) const {
    // A length or slot outside what a slot can hold would read past it; such a word is never ours.
    if (slot < 0 || slot >= kLoopSlotCount || !slots[slot] || !IsLoopBars(loopBars)) return;
    const std::uint32_t frames = static_cast<std::uint32_t>(loopBars) * kLoopFramesPerBar;
    std::size_t total = kLoopBlobHeaderSize;
    for (std::int32_t i = 0; i < laneCount; ++i)
        total += kLoopBlobLaneHeaderSize +
                 static_cast<std::size_t>(frames) * (lanes[i].type == kLaneTrigger ? 1 : 1 + lanes[i].extra) * 2;
    out.reserve(out.size() + total);

    out.insert(out.end(), {'O', 'W', 'M', 'L'});
    AppendU16(out, kLoopBlobVersion);
    out.push_back(static_cast<std::uint8_t>(loopBars));
    AppendU32(out, frames);
    out.push_back(static_cast<std::uint8_t>(laneCount & 0xFF));
    const std::atomic<std::uint16_t>* src = slots[slot].get();
    for (std::int32_t i = 0; i < laneCount; ++i) {
        const LaneDescriptor& lane = lanes[i];
        const int width = lane.type == kLaneTrigger ? 1 : 1 + lane.extra;
        AppendU16(out, lane.id);
        out.push_back(lane.extra);
        out.push_back(lane.type);
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::atomic<std::uint16_t>* v = src + static_cast<std::int64_t>(f) * stride + valueOffset[i];
            for (int j = 0; j < width; ++j) AppendU16(out, v[j].load(std::memory_order_acquire));
        }
    }
}

bool LoopLanes::PostLoopBlob(const std::uint8_t* data, std::size_t size) {
    if (!configured.load(std::memory_order_acquire)) return false;

    // Withdraw a post the audio side has not taken (its slot is ours again), or collect the former play
    // slot that the audio side handed back when it took the last one.
    const LoopCommandWord old = commandWord.exchange(0, std::memory_order_acq_rel);
    if (old & kLoopPostMask) spareSlot = LoopWordSlot(old);
    if (spareSlot < 0) return false;

    bool valid = false;
    bool result = true;
    std::int32_t blobBars = 0;
    if (size != 0) {
        valid = ValidateLoopBlob(data, size, blobBars);
        result = valid;
    }
    ClearSlot(spareSlot);
    if (valid) ReadBlobSlot(spareSlot, data);

    commandWord.store(kLoopPosted | spareSlot | (valid ? kLoopValidBit | blobBars << 4 : 0), std::memory_order_release);
    spareSlot = -1;
    return result;
}

void LoopLanes::ReadLoopBlob(std::vector<std::uint8_t>& out) const {
    out.clear();
    if (!configured.load(std::memory_order_acquire) || laneCount <= 0) return;
    // The audio side is odd only while it swaps slot roles, a few stores; one that stays odd has been
    // stopped mid-change (a host that suspends its audio thread, or breaks the one-writer rule), and a
    // save must not wait for it for ever: after the patience it gets the last copy that was whole.
    const auto giveUp = std::chrono::steady_clock::now() + kLoopReadPatience;
    for (;;) {
        const std::int32_t s = publishedSequence.load(std::memory_order_acquire);
        if ((s & 1) == 0) {
            // A post not yet taken is the current loop; its slot was filled by this side.
            LoopCommandWord w = commandWord.load(std::memory_order_acquire);
            if ((w & kLoopPostMask) != kLoopPosted) w = stateWord.load(std::memory_order_acquire);
            out.clear();
            if (LoopWordValid(w)) WriteBlob(out, LoopWordSlot(w), LoopWordBars(w));
            // The copy's loads are acquire loads, so this look at the counter comes after all of them;
            // had any of them seen a value written after a sequence step, the counter has moved on.
            if (publishedSequence.load(std::memory_order_acquire) == s) {
                lastWholeBlob = out;
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            out = lastWholeBlob;
            return;
        }
        std::this_thread::yield();  // never wait on the audio side otherwise
    }
}
