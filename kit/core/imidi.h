#pragma once
#include <cstdint>
#include <memory>

namespace kit {

// One short MIDI message at a frame offset inside the coming block: 8 bytes, int32 offset then the
// status byte and two data bytes.
struct IMidiMsg {
    enum EStatusMsg {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14,
    };

    std::int32_t mOffset = 0;
    std::uint8_t mStatus = 0, mData1 = 0, mData2 = 0;

    IMidiMsg() = default;
    IMidiMsg(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
        : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}

    // The high nibble of the status byte, or kNone for a data byte in the status position.
    EStatusMsg StatusMsg() const {
        const int high = mStatus >> 4;
        return high >= kNoteOff && high <= kPitchWheel ? static_cast<EStatusMsg>(high) : kNone;
    }
    int Channel() const { return mStatus & 0x0F; }
    int NoteNumber() const { return mData1 & 0x7F; }
    int Velocity() const { return mData2 & 0x7F; }

    static IMidiMsg NoteOn(int offset, int note, int velocity, int channel = 0) {
        return {offset, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), static_cast<std::uint8_t>(note & 0x7F),
                static_cast<std::uint8_t>(velocity & 0x7F)};
    }
    static IMidiMsg NoteOff(int offset, int note, int velocity = 0, int channel = 0) {
        return {offset, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), static_cast<std::uint8_t>(note & 0x7F),
                static_cast<std::uint8_t>(velocity & 0x7F)};
    }
    static IMidiMsg ControlChange(int offset, int controller, int value, int channel = 0) {
        return {offset, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)),
                static_cast<std::uint8_t>(controller & 0x7F), static_cast<std::uint8_t>(value & 0x7F)};
    }
};
static_assert(sizeof(IMidiMsg) == 8);

// MIDI messages waiting for their block, kept in ascending frame-offset order (a message goes behind all
// messages with the same or a smaller offset, so equal offsets keep their order of arrival).
//
// The capacity is fixed at construction and never grows, so adding on the audio thread never allocates:
// when the array is full the consumed messages at its front are dropped first, and a message that still
// does not fit is dropped and counted. One thread at a time (the audio thread).
class IMidiQueue {
public:
    explicit IMidiQueue(int capacity = 512);
    IMidiQueue(const IMidiQueue&) = delete;
    IMidiQueue& operator=(const IMidiQueue&) = delete;

    // False when the message was dropped for lack of room.
    bool Add(const IMidiMsg& msg);
    bool Empty() const { return mCount == mFront; }
    int ToDo() const { return mCount - mFront; }
    // The first unconsumed message; only while not Empty().
    const IMidiMsg& Peek() const { return mBuf[mFront]; }
    void Remove() {
        if (mFront < mCount) ++mFront;
    }
    // End of a block of nFrames: drops the consumed messages and moves the offsets of the rest back by
    // nFrames, so they stay relative to the start of the next block.
    void Flush(int nFrames);
    void Clear() { mFront = mCount = 0; }

    int Capacity() const { return mCapacity; }
    // Messages dropped because the queue was full, since construction.
    std::uint64_t Dropped() const { return mDropped; }

private:
    void Compact();

    std::unique_ptr<IMidiMsg[]> mBuf;
    int mCapacity = 0;
    int mFront = 0;  // messages before mFront are consumed
    int mCount = 0;  // messages in use, consumed ones included
    std::uint64_t mDropped = 0;
};

}  // namespace kit
