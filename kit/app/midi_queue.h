#pragma once
// Single-producer single-consumer ring of MIDI messages: the MIDI thread pushes, the audio thread pops.
// Fixed capacity, no locks, no allocation after construction; a full ring drops the new message.
#include <array>
#include <atomic>
#include <cstddef>

#include "kit/app/app_plugin.h"

namespace heron::app {

class MidiQueue {
public:
    static constexpr std::size_t kCapacity = 256;  // power of two

    bool Push(const AppMidiMsg& msg) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kCapacity) return false;
        slots_[head & (kCapacity - 1)] = msg;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    bool Pop(AppMidiMsg& msg) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        msg = slots_[tail & (kCapacity - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<AppMidiMsg, kCapacity> slots_{};
    std::atomic<std::size_t> head_{0}, tail_{0};
};

} // namespace heron::app
