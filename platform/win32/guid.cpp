#include "platform/guid.h"

#include <windows.h>
#include <combaseapi.h>

#include <cstdint>

namespace heron::platform {

std::string NewGuidText() {
    GUID guid{};
    wchar_t text[40] = {};
    // CoCreateGuid draws from the system's random source (version 4); StringFromGUID2 writes the
    // registry form with upper-case digits and braces.
    if (FAILED(::CoCreateGuid(&guid)) || ::StringFromGUID2(guid, text, 40) != 39) return std::string();
    std::string out;
    for (int i = 0; i < 38; ++i) out.push_back(static_cast<char>(text[i]));
    return out;
}

}  // namespace heron::platform
