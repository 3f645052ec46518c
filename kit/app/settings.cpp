#include "kit/app/settings.h"

#include "platform/files.h"
#include "platform/guid.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

namespace kit::app {
namespace {

// Larger files are not ours to parse or rewrite; we read nothing from them and refuse to replace them.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxTextValue = 256;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// How many links a settings path may pass through before we call it a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;

std::string Trim(const std::string& s) {
    const char* ws = " \t\r";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ParseInt(const std::string& text, long lo, long hi, long& out) {
    long v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty() || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ValidText(const std::string& text) {
    if (text.size() > kMaxTextValue) return false;
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// One key of ours: its section, name, and how to read and write it in AppSettings.
struct KeyDef {
    const char* section;
    const char* name;
    std::function<bool(AppSettings&, const std::string&)> read;  // false: the value is damaged
    std::function<std::string(const AppSettings&)> write;
};

KeyDef IntKey(const char* section, const char* name, long lo, long hi, const std::function<int&(AppSettings&)>& field) {
    return {section, name,
            [=](AppSettings& s, const std::string& v) {
                long n = 0;
                if (!ParseInt(v, lo, hi, n)) return false;
                field(s) = static_cast<int>(n);
                return true;
            },
            [=](const AppSettings& s) {
                AppSettings copy = s;
                return std::to_string(field(copy));
            }};
}

KeyDef UintKey(const char* section, const char* name, long lo, long hi,
               const std::function<std::uint32_t&(AppSettings&)>& field) {
    return {section, name,
            [=](AppSettings& s, const std::string& v) {
                long n = 0;
                if (!ParseInt(v, lo, hi, n)) return false;
                field(s) = static_cast<std::uint32_t>(n);
                return true;
            },
            [=](const AppSettings& s) {
                AppSettings copy = s;
                return std::to_string(field(copy));
            }};
}

KeyDef TextKey(const char* section, const char* name, const std::function<std::string&(AppSettings&)>& field) {
    return {section, name,
            [=](AppSettings& s, const std::string& v) {
                if (!ValidText(v)) return false;
                field(s) = v;
                return true;
            },
            [=](const AppSettings& s) {
                AppSettings copy = s;
                return field(copy);
            }};
}

const std::vector<KeyDef>& Keys() {
    static const std::vector<KeyDef> keys = [] {
        std::vector<KeyDef> k;
        k.push_back({"audio", "driver",
                     [](AppSettings& s, const std::string& v) {
                         const std::string d = Lower(v);
                         if (d != "auto" && d != "jack" && d != "pulse" && d != "alsa" && d != "wasapi" && d != "ds" &&
                             d != "asio")
                             return false;
                         s.audio.driver = d;
                         return true;
                     },
                     [](const AppSettings& s) { return s.audio.driver; }});
        k.push_back(TextKey("audio", "indev", [](AppSettings& s) -> std::string& { return s.audio.indev; }));
        k.push_back(TextKey("audio", "outdev", [](AppSettings& s) -> std::string& { return s.audio.outdev; }));
        k.push_back(IntKey("audio", "in1", 1, 256, [](AppSettings& s) -> int& { return s.audio.in1; }));
        k.push_back(IntKey("audio", "in2", 1, 256, [](AppSettings& s) -> int& { return s.audio.in2; }));
        k.push_back(IntKey("audio", "out1", 1, 256, [](AppSettings& s) -> int& { return s.audio.out1; }));
        k.push_back(IntKey("audio", "out2", 1, 256, [](AppSettings& s) -> int& { return s.audio.out2; }));
        k.push_back(
            UintKey("audio", "buffer", 16, 8192, [](AppSettings& s) -> std::uint32_t& { return s.audio.buffer; }));
        k.push_back(UintKey("audio", "sr", 8000, 384000, [](AppSettings& s) -> std::uint32_t& { return s.audio.sr; }));
        k.push_back(TextKey("midi", "indev", [](AppSettings& s) -> std::string& { return s.midi.indev; }));
        k.push_back(TextKey("midi", "outdev", [](AppSettings& s) -> std::string& { return s.midi.outdev; }));
        k.push_back(IntKey("midi", "inchan", 0, 16, [](AppSettings& s) -> int& { return s.midi.inchan; }));
        k.push_back(IntKey("midi", "outchan", 0, 16, [](AppSettings& s) -> int& { return s.midi.outchan; }));
        return k;
    }();
    return keys;
}

// A line's role: a section header, a key = value pair, or anything else (kept verbatim).
struct LineView {
    bool isSection = false, isPair = false;
    std::string section, key, value;  // section and key lower case
};

LineView ViewLine(const std::string& raw) {
    LineView v;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') return v;
    if (line.front() == '[' && line.back() == ']') {
        v.isSection = true;
        v.section = Lower(Trim(line.substr(1, line.size() - 2)));
        return v;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) return v;
    v.isPair = true;
    v.key = Lower(Trim(line.substr(0, eq)));
    v.value = Trim(line.substr(eq + 1));
    return v;
}

const KeyDef* FindKey(const std::string& section, const std::string& key) {
    for (const KeyDef& k : Keys())
        if (section == k.section && key == k.name) return &k;
    return nullptr;
}

// The file that writing to path replaces: path itself, or the end of its chain of symbolic links, so
// that replacing the file keeps the user's link. Empty for a loop of links.
std::filesystem::path WriteTarget(std::filesystem::path path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) return {};
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return {};
}

// Temporary files of a save: "." + the file's name + "." + a GUID in registry form + ".tmp".
std::string TemporaryPrefix(const std::filesystem::path& target) {
    std::string prefix = ".";
    prefix += heron::platform::PathToUtf8(target.filename());
    prefix += '.';
    return prefix;
}

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    constexpr std::string_view kGuidForm = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() != prefix.size() + kGuidForm.size() + kSuffix.size() || name.rfind(prefix, 0) != 0 ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    for (std::size_t i = 0; i < kGuidForm.size(); ++i) {
        const char c = name[prefix.size() + i];
        const bool ok = kGuidForm[i] == 'X' ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') : c == kGuidForm[i];
        if (!ok) return false;
    }
    return true;
}

// A save killed between writing its temporary file and moving it into place leaves the file behind,
// and nothing else would ever remove it. One older than a day belongs to no save still running;
// only names of exactly our form are touched.
void RemoveStaleTemporaryFiles(const std::filesystem::path& target) {
    constexpr auto kStaleAfter = std::chrono::hours(24);
    const std::filesystem::path folder = target.parent_path();
    const std::string prefix = TemporaryPrefix(target);
    std::error_code listError;
    for (const heron::platform::DirectoryEntry& entry : heron::platform::ListDirectory(folder, listError)) {
        if (!entry.regularFile || !IsTemporaryName(entry.name, prefix)) continue;
        const std::filesystem::path path = folder / heron::platform::PathFromUtf8(entry.name);
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(path, ec);
        if (!ec && std::filesystem::file_time_type::clock::now() - written > kStaleAfter)
            heron::platform::RemoveFile(path);
    }
}

// What failed, named by the settings file (the temporary file is ours, not the user's), and whether
// trying again can help.
std::string WriteFailure(const std::filesystem::path& target) {
    const std::string head = "Could not write the settings file " + heron::platform::PathToUtf8(target);
    switch (heron::platform::LastFileFailure()) {
        case heron::platform::FileFailure::ReadOnly: return head + ": its folder is read-only.";
        case heron::platform::FileFailure::DiskFull: return head + ": the disk is full.";
        default: return head + ". Please try again.";
    }
}

}  // namespace

std::string SettingsFile::RefusedMessage(const std::filesystem::path& file) const {
    // The value is the file's text: shown shortened and without control characters, which a terminal
    // would act on.
    auto shown = [](const std::string& value) {
        constexpr std::size_t kShown = 40;
        std::string out = value.substr(0, kShown);
        for (char& c : out)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        return value.size() > kShown ? out + "..." : out;
    };
    std::string text;
    for (const RefusedSetting& r : mRefused) {
        text += "The settings file " + heron::platform::PathToUtf8(file) + " has " + r.key + "=" + shown(r.value) +
                " in [" + r.section + "], which is not a valid value; " + r.key + "=" + r.used + " is used instead.\n";
    }
    return text;
}

std::filesystem::path SettingsFolder(const std::string& folderName) {
    const std::filesystem::path base = heron::platform::UserConfigFolder();
    return base.empty() ? base : base / heron::platform::PathFromUtf8(folderName);
}

std::filesystem::path SettingsFilePath(const std::string& folderName) {
    const auto folder = SettingsFolder(folderName);
    return folder.empty() ? folder : folder / "settings.ini";
}

bool SettingsFile::Load(const std::filesystem::path& file) {
    settings = AppSettings{};
    mLines.clear();
    mRefused.clear();
    mTooLarge = false;
    mUnreadable = false;
    mByteOrderMark = false;

    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) return false;  // a first start: nothing of the user's to keep
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file, sizeError);
    if (!sizeError && size > kMaxFileBytes) {
        mTooLarge = true;
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!heron::platform::ReadWholeFile(file, kMaxFileBytes, bytes)) {
        mUnreadable = true;
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    // A NUL byte means a binary or damaged file, not one a person wrote: its lines cannot be trusted to
    // be kept as they stand, so it is treated like a file we cannot read and left alone.
    if (text.find('\0') != std::string::npos) {
        mUnreadable = true;
        return false;
    }
    if (text.rfind(kByteOrderMark, 0) == 0) {
        mByteOrderMark = true;
        text.erase(0, sizeof kByteOrderMark - 1);
    }
    // Lines end in LF, CRLF or a lone CR (old Mac editors); a file may mix them.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            mLines.push_back(text.substr(start));
            break;
        }
        mLines.push_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }

    std::vector<bool> seen(Keys().size(), false);
    std::string section;
    for (const std::string& raw : mLines) {
        const LineView v = ViewLine(raw);
        if (v.isSection) section = v.section;
        if (!v.isPair) continue;
        const KeyDef* k = FindKey(section, v.key);
        if (!k) continue;
        // The last occurrence of a key decides, as in any INI reader; a damaged one leaves the default.
        const auto index = static_cast<std::size_t>(k - Keys().data());
        AppSettings probe = settings;
        if (k->read(probe, v.value)) {
            settings = probe;
            seen[index] = true;
            std::erase_if(mRefused,
                          [&](const RefusedSetting& r) { return r.section == k->section && r.key == k->name; });
        } else {
            AppSettings defaults;
            k->read(settings, k->write(defaults));
            seen[index] = false;
            // The last occurrence decides, so an earlier refusal of the same key no longer stands.
            std::erase_if(mRefused,
                          [&](const RefusedSetting& r) { return r.section == k->section && r.key == k->name; });
            mRefused.push_back({k->section, k->name, v.value, k->write(defaults)});
        }
    }
    return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

std::string SettingsFile::Save(const std::filesystem::path& file) const {
    if (mTooLarge) return "The settings file " + file.string() + " is too large to be ours; it was left as it is.";
    if (mUnreadable) return "The settings file " + file.string() + " could not be read; it was left as it is.";

    std::vector<std::string> out;
    std::vector<bool> written(Keys().size(), false);
    auto flushMissing = [&](const std::string& section) {
        for (std::size_t i = 0; i < Keys().size(); ++i)
            if (!written[i] && section == Keys()[i].section) {
                out.push_back(std::string(Keys()[i].name) + "=" + Keys()[i].write(settings));
                written[i] = true;
            }
    };
    // Drop trailing blank lines of a section before adding its missing keys, so they stay together.
    auto flushBeforeBlankTail = [&](const std::string& section) {
        std::size_t blanks = 0;
        while (blanks < out.size() && Trim(out[out.size() - 1 - blanks]).empty()) ++blanks;
        std::vector<std::string> tail(out.end() - static_cast<std::ptrdiff_t>(blanks), out.end());
        out.resize(out.size() - blanks);
        flushMissing(section);
        out.insert(out.end(), tail.begin(), tail.end());
    };

    std::string section;
    bool inSection = false;
    for (const std::string& raw : mLines) {
        const LineView v = ViewLine(raw);
        if (v.isSection) {
            if (inSection) flushBeforeBlankTail(section);
            section = v.section;
            inSection = true;
            out.push_back(raw);
            continue;
        }
        const KeyDef* k = v.isPair ? FindKey(section, v.key) : nullptr;
        if (!k) {
            out.push_back(raw);
            continue;
        }
        out.push_back(std::string(k->name) + "=" + k->write(settings));
        written[static_cast<std::size_t>(k - Keys().data())] = true;
    }
    if (inSection) flushBeforeBlankTail(section);
    for (const char* s : {"audio", "midi"}) {
        const bool any = std::any_of(Keys().begin(), Keys().end(), [&](const KeyDef& k) {
            return !written[static_cast<std::size_t>(&k - Keys().data())] && std::string(k.section) == s;
        });
        if (!any) continue;
        if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
        out.push_back(std::string("[") + s + "]");
        flushMissing(s);
    }

    const std::filesystem::path target = WriteTarget(file);
    if (target.empty()) return "The settings file " + file.string() + " is a loop of links; it was left as it is.";
    if (!heron::platform::EnsureDirectories(target.parent_path()))
        return "Could not create the folder " + target.parent_path().string() + ".";
    std::string text = mByteOrderMark ? kByteOrderMark : "";
    for (const std::string& l : out) text += l + kSettingsLineEnd;
    // The reader refuses files beyond its limit: a file we wrote must stay one we can read next time.
    if (text.size() > kMaxFileBytes)
        return "The settings file " + file.string() + " would grow beyond " + std::to_string(kMaxFileBytes) +
               " bytes with our keys; it was left as it is.";
    // A synced file beside the target, moved over it: a crash or a power cut leaves either the old file
    // or the new one, never half of one.
    RemoveStaleTemporaryFiles(target);
    const auto temp = target.parent_path() /
                      heron::platform::PathFromUtf8(TemporaryPrefix(target) + heron::platform::NewGuidText() + ".tmp");
    if (!heron::platform::WriteNewFileSynced(temp, std::vector<std::uint8_t>(text.begin(), text.end())))
        return WriteFailure(target);
    if (!heron::platform::MoveReplace(temp, target)) {
        std::string error = WriteFailure(target);
        heron::platform::RemoveFile(temp);
        return error;
    }
    return {};
}

}  // namespace kit::app
