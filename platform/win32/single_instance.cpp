#include "platform/single_instance.h"

#include <windows.h>

#include "platform/utf.h"

namespace heron::platform {
namespace {

std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16Lossy(text);
    return std::wstring(wide.begin(), wide.end());
}

// The request channel beside the mutex: an auto-reset event that a refused start sets.
std::wstring FrontEventName(const std::string& name) { return Wide(name) + L".Front"; }

}  // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (frontEvent_ != nullptr) ::CloseHandle(frontEvent_);
    if (mutex_ != nullptr) ::CloseHandle(mutex_);
}

bool SingleInstance::IsHeld() const { return mutex_ != nullptr; }

bool SingleInstance::Acquire() {
    if (mutex_ != nullptr) return true;
    // The system frees a named mutex with its last handle, so a crashed holder leaves nothing behind.
    // ERROR_ALREADY_EXISTS: another holder (in this process or another) made it first.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Wide(name_).c_str());
    if (mutex == nullptr) return false;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, FrontEventName(name_).c_str());
    if (event == nullptr) {
        ::CloseHandle(mutex);
        return false;
    }
    mutex_ = mutex;
    frontEvent_ = event;
    return true;
}

bool SingleInstance::AskHolderToFront() const {
    HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, FrontEventName(name_).c_str());
    if (event == nullptr) return false;
    // The holder may take the foreground from this start, which the user just made.
    ::AllowSetForegroundWindow(ASFW_ANY);
    const bool ok = ::SetEvent(event) != 0;
    ::CloseHandle(event);
    return ok;
}

bool SingleInstance::TakeFrontRequest() {
    if (frontEvent_ == nullptr) return false;
    // Auto-reset: any number of requests since the last call are taken as one.
    return ::WaitForSingleObject(frontEvent_, 0) == WAIT_OBJECT_0;
}

}  // namespace heron::platform
