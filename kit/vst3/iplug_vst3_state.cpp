// The one state of the component and the controller.
#include "kit/vst3/iplug_vst3.h"

#include <cstdint>
#include <vector>

#include "kit/vst3/vst3_stream.h"
#include "pluginterfaces/base/ibstream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kit {

// ---------------------------------------------------------------------------------------------------
// IComponent

tresult PLUGIN_API IPlugVST3::setState(IBStream* state) {
    if (!state) return kInvalidArgument;
    try {
        int64 start = 0;
        const bool canSeek = state->tell(&start) == kResultOk;
        std::vector<std::uint8_t> bytes;
        if (!vst3::ReadStream(state, bytes)) return kResultFalse;
        if (bytes.size() < 4 || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return kResultFalse;
        // The plug-in sees the stream without the trailing flag, so a stream cut anywhere in its own
        // bytes or in the flag is refused by the plug-in before anything changes.
        const int ownSize = static_cast<int>(bytes.size()) - 4;
        InsidePlug inside(*this);
        const int used = mPlug->UnserializeState(bytes.data(), ownSize);
        if (used < 0 || used > ownSize) return kResultFalse;
        // The state is newer than a program change still waiting for the idle task.
        mPendingProgram.store(0);
        ForgetChangesAfterProgram();
        const std::uint8_t* flag = bytes.data() + used;
        const std::uint32_t bypass = static_cast<std::uint32_t>(flag[0]) | (static_cast<std::uint32_t>(flag[1]) << 8) |
                                     (static_cast<std::uint32_t>(flag[2]) << 16) |
                                     (static_cast<std::uint32_t>(flag[3]) << 24);
        if (!OwnBypass()) mHostBypass.store(bypass != 0, std::memory_order_relaxed);
        else if (bypass != 0) mPlug->SetParameterFromHost(mBypassParam, 1.0, -1);
        if (canSeek) state->seek(start + used + 4, IBStream::kIBSeekSet, nullptr);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API IPlugVST3::getState(IBStream* state) {
    if (!state) return kInvalidArgument;
    try {
        std::vector<std::uint8_t> bytes;
        bool bypassed = mHostBypass.load(std::memory_order_relaxed);
        {
            InsidePlug inside(*this);
            if (!mPlug->SerializeState(bytes)) return kResultFalse;
            if (OwnBypass()) bypassed = mPlug->GetParamNormalized(mBypassParam) >= 0.5;
        }
        const std::uint32_t bypass = bypassed ? 1 : 0;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bypass >> (8 * i)));
        return vst3::WriteStream(state, bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

// ---------------------------------------------------------------------------------------------------
// IEditController

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* /*state*/) {
    // The component's state is this object's state, already applied through setState.
    return kResultOk;
}

}  // namespace kit
