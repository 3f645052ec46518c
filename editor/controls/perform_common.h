#pragma once
// What the sequence, perform and A/B controls share: reading parameters and gesture flags of the
// plug-in, handing it edit lists, and host edits held open from a press to its release.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "plugin/kestrel.h"

namespace perform {

// A parameter's current value in its own unit (the kit parameter, not the published value).
inline double Value(const Kestrel& plug, int index) { return plug.GetParam(index)->Value(); }
inline bool On(const Kestrel& plug, int index) { return Value(plug, index) >= 0.5; }
// A list parameter read by truncation.
inline int ListIndex(const Kestrel& plug, int index) { return static_cast<int>(Value(plug, index)); }

inline bool Flag(const std::atomic<std::uint8_t>& flag) { return flag.load(std::memory_order_relaxed) != 0; }
inline void SetFlag(std::atomic<std::uint8_t>& flag, bool on) { flag.store(on ? 1 : 0, std::memory_order_relaxed); }

inline void Send(Kestrel& plug, std::initializer_list<ParamChange> changes) {
    plug.ApplyParamChanges(std::span<const ParamChange>(changes.begin(), changes.size()));
}
inline void SendWithGesture(Kestrel& plug, std::initializer_list<ParamChange> changes) {
    plug.ApplyParamChangesWithGesture(std::span<const ParamChange>(changes.begin(), changes.size()));
}

// "Sequence Mode" or "MIDI Mode" in step: steps advance by hand.
inline bool IsStepMode(const Kestrel& plug) { return ListIndex(plug, kMode) == 1 || ListIndex(plug, kMidiMode) == 2; }

// A host edit held open over a press: begun for its parameters at the press and ended at the release, so
// the host sees one begin, the performs of the drag, and one end, however the press ends (release,
// cancelled touch, hiding, the editor closing).
class HeldEdit {
public:
    static constexpr int kMaxParams = 3;

    HeldEdit() = default;
    HeldEdit(const HeldEdit&) = delete;
    HeldEdit& operator=(const HeldEdit&) = delete;
    ~HeldEdit() { End(); }

    // Ends an edit still open (a lost release), then begins one for params (at most kMaxParams).
    void Begin(Kestrel& plug, std::initializer_list<int> params) {
        End();
        mPlug = &plug;
        for (int p : params)
            if (mCount < kMaxParams) mParams[mCount++] = p;
        for (int i = 0; i < mCount; ++i) plug.BeginInformHostOfParamChangeFromUI(mParams[i]);
    }
    void End() {
        const int n = mCount;
        mCount = 0;
        for (int i = 0; i < n; ++i) mPlug->EndInformHostOfParamChangeFromUI(mParams[i]);
    }
    bool IsOpen() const { return mCount > 0; }

private:
    Kestrel* mPlug = nullptr;
    int mParams[kMaxParams] = {};
    int mCount = 0;
};

}  // namespace perform
