#pragma once
// A named, per-user lock that one process holds at a time, with a channel on which a later start asks
// the holder to come to the front. The lock goes with the process: a crash leaves nothing stale behind.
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
    bool IsHeld() const;

    // For a start that was refused: asks the holder to come to the front. False when nobody answered.
    bool AskHolderToFront() const;

    // For the holder: true when a later start asked it to come to the front since the last call.
    // Never blocks; call it from the user-interface thread's loop.
    bool TakeFrontRequest();

private:
    std::string name_;
#ifdef _WIN32
    void* mutex_ = nullptr;       // the named mutex that holds the name ...
    void* frontEvent_ = nullptr;  // ... and the event on which later starts ask for the front
#else
    int fd_ = -1;  // the listening socket that holds the name
#endif
};

} // namespace heron::platform
