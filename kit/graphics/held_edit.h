#pragma once
#include <initializer_list>

#include "kit/core/iplug_base.h"

namespace kit {

// A host edit held open over a press: begun for its parameters at the press and ended at the release, so
// the host sees one begin per parameter, the performs of the drag, and one end, however the press ends.
// The pairing rules:
// - Begin ends an edit still open first (a release that never came), then begins one for each of its
//   parameters (at most kMaxParams; more are ignored) in the order given;
// - End ends each parameter of the open edit once, in the order begun; with nothing open it does nothing,
//   so a second release or a cancel after the release sends nothing;
// - destruction ends an edit still open (the control removed or the editor closed during a press).
// The target must outlive an open edit. User-interface thread only.
class HeldEdit {
public:
    static constexpr int kMaxParams = 3;

    HeldEdit() = default;
    HeldEdit(const HeldEdit&) = delete;
    HeldEdit& operator=(const HeldEdit&) = delete;
    ~HeldEdit() { End(); }

    void Begin(IEditGestures& target, std::initializer_list<int> params) {
        End();
        mTarget = &target;
        for (int p : params)
            if (mCount < kMaxParams) mParams[mCount++] = p;
        for (int i = 0; i < mCount; ++i) target.BeginInformHostOfParamChangeFromUI(mParams[i]);
    }

    void End() {
        const int n = mCount;
        mCount = 0;  // first, so that a re-entrant call from the target finds the edit closed
        for (int i = 0; i < n; ++i) mTarget->EndInformHostOfParamChangeFromUI(mParams[i]);
    }

    bool IsOpen() const { return mCount > 0; }
    // Whether an open edit holds paramIdx.
    bool Holds(int paramIdx) const {
        for (int i = 0; i < mCount; ++i)
            if (mParams[i] == paramIdx) return true;
        return false;
    }

private:
    IEditGestures* mTarget = nullptr;
    int mParams[kMaxParams] = {};
    int mCount = 0;
};

}  // namespace kit
