#pragma once
// A named, per-user lock that one process holds at a time, with a channel on which a later start asks
// the holder to come to the front. The lock goes with the process: a crash leaves nothing stale behind.
// POSIX: an flock'ed file in a folder only the user can enter, with the front channel's socket file
// beside it: the private runtime folder ($XDG_RUNTIME_DIR) where there is one, else "CobaltHeron" in
// the user's cache folder, else "/tmp/cobalt-heron-<uid>" (each made 0700 and checked to be the user's
// own; the first where the socket's path fits an address). Another user can therefore neither hold nor
// squat the lock, nor reach the channel. No abstract socket name is used.
#include <string>

namespace heron::platform {

class SingleInstance {
public:
    explicit SingleInstance(std::string name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this object now holds the name (or already did); false while another holds it.
    bool Acquire();
    bool IsHeld() const { return mHeld; }

    // For a start that was refused: asks the holder to come to the front. False when nobody answered.
    bool AskHolderToFront() const;

    // For the holder: true when a later start asked it to come to the front since the last call.
    // Never blocks; call it from the user-interface thread's loop.
    bool TakeFrontRequest();
    // The listening descriptor, readable when a later start knocks; -1 unless held.
    int Fd() const { return mFd; }

private:
    std::string mName;
    bool mHeld = false;
    // POSIX: the front-request listener. Windows: the front-request event, a waitable handle (64-bit
    // Windows keeps handles within 32 bits, so the loop can wait on it like on a descriptor).
    // -1 when there is none.
    int mFd = -1;
#ifdef _WIN32
    void* mMutex = nullptr;  // the named mutex that holds the name
#else
    int mLockFd = -1;         // the flock'ed lock file in the private folder
    std::string mSocketPath;  // the listener's socket file, removed on release
#endif
};

}  // namespace heron::platform
