#include "platform/single_instance.h"

#include <windows.h>

#include "platform/utf.h"

namespace heron::platform {
namespace {

std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16Lossy(text);
    return std::wstring(wide.begin(), wide.end());
}

// The request channel beside the mutex: a manual-reset event that a refused start sets. Manual reset,
// so that the user-interface loop can wait on it without taking the request away from TakeFrontRequest.
std::wstring FrontEventName(const std::string& name) { return Wide(name) + L".Front"; }

// 64-bit Windows keeps kernel handles within 32 bits, so an int carries one.
int AsFd(HANDLE h) { return static_cast<int>(reinterpret_cast<INT_PTR>(h)); }
HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd)); }

}  // namespace

SingleInstance::SingleInstance(std::string name) : mName(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (mFd != -1) ::CloseHandle(AsHandle(mFd));
    if (mMutex != nullptr) ::CloseHandle(mMutex);
}

bool SingleInstance::Acquire() {
    if (mHeld) return true;
    // The system frees a named mutex with its last handle, so a crashed holder leaves nothing behind.
    // ERROR_ALREADY_EXISTS: another holder (in this process or another) made it first.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Wide(mName).c_str());
    if (mutex == nullptr) return false;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, FrontEventName(mName).c_str());
    if (event == nullptr) {
        ::CloseHandle(mutex);
        return false;
    }
    mMutex = mutex;
    mFd = AsFd(event);
    mHeld = true;
    return true;
}

bool SingleInstance::AskHolderToFront() const {
    HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, FrontEventName(mName).c_str());
    if (event == nullptr) return false;
    // The holder may take the foreground from this start, which the user just made.
    ::AllowSetForegroundWindow(ASFW_ANY);
    const bool ok = ::SetEvent(event) != 0;
    ::CloseHandle(event);
    return ok;
}

bool SingleInstance::TakeFrontRequest() {
    if (mFd == -1) return false;
    // Any number of requests since the last call are taken as one.
    HANDLE event = AsHandle(mFd);
    if (::WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
    ::ResetEvent(event);
    return true;
}

}  // namespace heron::platform
