#include "platform/files.h"

namespace heron::platform {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    try {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (...) {
        // Ill-formed UTF-8 on Windows, or no memory: no path at all rather than another one.
        return {};
    }
}

std::string PathToUtf8(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        return {};
    }
}

}  // namespace heron::platform
