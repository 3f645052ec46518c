#include "kit/core/imidi.h"

#include <algorithm>
#include <new>

namespace kit {

IMidiQueue::IMidiQueue(int capacity) {
    // If even this allocation fails the queue has no room and drops every message.
    if (capacity <= 0) return;
    try {
        mBuf.reset(new IMidiMsg[static_cast<std::size_t>(capacity)]);
        mCapacity = capacity;
    } catch (const std::bad_alloc&) {}
}

void IMidiQueue::Compact() {
    if (mFront == 0) return;
    std::copy(mBuf.get() + mFront, mBuf.get() + mCount, mBuf.get());
    mCount -= mFront;
    mFront = 0;
}

bool IMidiQueue::Add(const IMidiMsg& msg) {
    if (mCount == mCapacity) Compact();
    if (mCount == mCapacity) {
        ++mDropped;
        return false;
    }
    // Walk back from the end: messages mostly arrive in order, so this rarely moves anything.
    int at = mCount;
    while (at > mFront && mBuf[at - 1].mOffset > msg.mOffset) {
        mBuf[at] = mBuf[at - 1];
        --at;
    }
    mBuf[at] = msg;
    ++mCount;
    return true;
}

void IMidiQueue::Flush(int nFrames) {
    Compact();
    for (int i = 0; i < mCount; ++i) mBuf[i].mOffset -= nFrames;
}

}  // namespace kit
