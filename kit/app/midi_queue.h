#pragma once
// Single-producer single-consumer ring of MIDI messages: the MIDI thread pushes, the audio thread pops.
// Fixed capacity, no locks, no allocation after construction; a full ring drops the new message.
#include <array>
#include <atomic>
#include <cstddef>

#include "kit/app/app_plugin.h"

namespace kit::app {

class MidiQueue {
public:
    static constexpr std::size_t kCapacity = 256;  // power of two

    bool Push(const AppMidiMsg& msg) {
        const std::size_t head = mHead.load(std::memory_order_relaxed);
        if (head - mTail.load(std::memory_order_acquire) >= kCapacity) return false;
        mSlots[head & (kCapacity - 1)] = msg;
        mHead.store(head + 1, std::memory_order_release);
        return true;
    }

    bool Pop(AppMidiMsg& msg) {
        const std::size_t tail = mTail.load(std::memory_order_relaxed);
        if (tail == mHead.load(std::memory_order_acquire)) return false;
        msg = mSlots[tail & (kCapacity - 1)];
        mTail.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<AppMidiMsg, kCapacity> mSlots{};
    std::atomic<std::size_t> mHead{0}, mTail{0};
};

}  // namespace kit::app
