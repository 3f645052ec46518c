#pragma once
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace heron::test {

// Sets or removes an environment variable of this process (the C runtime's copy, which getenv and,
// on Windows, _wgetenv read).
inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    // Windows keeps no empty variables: an empty value removes it, which readers take alike.
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// A path from UTF-8 text, and back: through char8_t, never the Windows ANSI code page.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Creates a new, empty folder named prefix + random letters under the system's temporary folder;
// empty when none could be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    std::random_device device;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 10; ++i) name.push_back(kLetters[device() % 36]);
        // create_directory answers false for an existing name, so two runs never share a folder.
        if (std::filesystem::create_directory(base / name, ec)) return base / name;
    }
    return {};
}

// A fresh folder under the system's temporary folder, removed with everything in it at scope end.
class TempFolder {
public:
    TempFolder() : path_(MakeTempFolder("heron-test-")) {}
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value) {
            SetEnv(name, *value);
        } else {
            UnsetEnv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            SetEnv(name_.c_str(), *old_);
        } else {
            UnsetEnv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace heron::test
