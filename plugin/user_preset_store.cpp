#include "plugin/user_preset_store.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/collate.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/normalize.h"
#include "platform/user_folders.h"
#include "platform/utf.h"

namespace fs = std::filesystem;
namespace pf = heron::platform;

namespace {

// Temporary files of saves in progress; never listed as presets.
constexpr char kPendingPrefix[] = ".pending-";

constexpr std::u16string_view kExtension16 = u".chpreset";

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool EndsWithExtensionIgnoringCase(std::u16string_view name) {
    if (name.size() < kExtension16.size()) return false;
    const std::u16string_view tail = name.substr(name.size() - kExtension16.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (AsciiLower(tail[i]) != kExtension16[i]) return false;
    }
    return true;
}

// A name the store can address: something before a ".chpreset" ending, and nothing that could make the
// path leave the folder or, cut at a NUL by the system call, name another file.
bool IsAddressableFileName(std::u16string_view name) {
    if (name.size() <= kExtension16.size() || !EndsWithExtensionIgnoringCase(name)) return false;
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c < 0x20 || c == u'/' || c == u'\\' || (c == u':' && pf::kColonIsSpecialInNames);
    });
}

bool IsForbiddenNameUnit(char16_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    return std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos;
}

std::string ToUtf8(std::u16string_view text) { return pf::Utf16ToUtf8(text).value_or(std::string()); }

std::string Message(std::string_view text) { return std::string(text); }

// The message for a failed write or move: the one that asks to try again for what may pass;
// what stands in the way for what will not.
std::string SaveFailure() {
    switch (pf::LastFileFailure()) {
        case pf::FileFailure::ReadOnly: return Message(kSaveFolderReadOnlyMessage);
        case pf::FileFailure::DiskFull: return Message(kSaveDiskFullMessage);
        case pf::FileFailure::BadName: return Message(kNameRefusedBySystemMessage);
        default: return Message(kCouldNotSaveMessage);
    }
}

std::string RenameFailure() {
    switch (pf::LastFileFailure()) {
        case pf::FileFailure::ReadOnly: return Message(kRenameFolderReadOnlyMessage);
        case pf::FileFailure::BadName: return Message(kNameRefusedBySystemMessage);
        default: return Message(kCouldNotRenameMessage);
    }
}

// The collators of the user's locales, one per locale for the module's life: building one costs far more
// than a compare. Every thread shares them, one thread at a time (a collator is not made to serve two at
// once). No thread_local and no function-local static with a destructor here: in a MinGW-built plug-in
// module either gives each host thread that runs this records of the threading runtime that an unload of
// the module leaves behind, and a thread_local object with a destructor keeps the module loaded until its
// thread exits and then unloads it from inside that exit, which deadlocks (a host that scans its plug-ins
// on a worker thread).
struct MadeOrder {
    std::string id;
    std::unique_ptr<pf::NaturalOrder> order;
};
std::mutex gOrdersMutex;
std::vector<MadeOrder> gOrders;

// Calls use(order) with the collator of the user's locale, holding it for the call.
template <typename Use>
auto WithUserNaturalOrder(Use&& use) {
    const std::string id = pf::NaturalOrder::UserLocaleId();
    std::lock_guard<std::mutex> lock(gOrdersMutex);
    auto made = std::find_if(gOrders.begin(), gOrders.end(), [&](const MadeOrder& m) { return m.id == id; });
    if (made == gOrders.end()) {
        gOrders.push_back({id, std::make_unique<pf::NaturalOrder>(id)});
        made = gOrders.end() - 1;
    }
    return use(*made->order);
}

// Exactly the name PendingTempPath makes: the prefix and a GUID in registry form ("{" + 32 upper-case
// hexadecimal digits grouped 8-4-4-4-12 + "}"), nothing after it. A user's own ".pending-notes.txt" or
// ".pending-mine.chpreset" is not ours to remove.
bool IsPendingTempName(std::string_view name) {
    constexpr std::string_view kGuidForm = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    constexpr std::string_view prefix = kPendingPrefix;
    if (name.size() != prefix.size() + kGuidForm.size() || !name.starts_with(prefix)) return false;
    const std::string_view guid = name.substr(prefix.size());
    for (std::size_t i = 0; i < kGuidForm.size(); ++i) {
        const char c = guid[i];
        const bool ok = kGuidForm[i] == 'X' ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') : c == kGuidForm[i];
        if (!ok) return false;
    }
    return true;
}

// A crash between creating a preset's temporary file and moving it into place leaves a ".pending-"
// file that nothing else will ever remove. One older than a day belongs to no save still running.
bool IsStalePendingFile(const fs::path& folder, const std::string& name) {
    constexpr auto kStaleAfter = std::chrono::hours(24);
    if (!IsPendingTempName(name)) return false;
    std::error_code ec;
    const auto written = fs::last_write_time(folder / name, ec);
    return !ec && fs::file_time_type::clock::now() - written > kStaleAfter;
}

struct ListedName {
    std::string key;  // collation key: byte order is the natural order
    std::u16string wide;
    std::string utf8;
};

// The folder's preset names that the store can address, without their collation keys yet.
std::vector<ListedName> ListNames(std::error_code* error) {
    if (error != nullptr) error->clear();
    const fs::path folder = PresetFolder();
    if (folder.empty()) {
        if (error != nullptr) *error = std::make_error_code(std::errc::no_such_file_or_directory);
        pf::DebugOutput("preset folder unavailable; no user presets listed");
        return {};
    }
    std::error_code listError;
    const std::vector<pf::DirectoryEntry> entries = pf::ListDirectory(folder, listError);
    if (listError) {
        if (error != nullptr) *error = listError;
        pf::DebugOutput("listing the preset folder failed: " + listError.message());
    }
    std::vector<ListedName> names;
    names.reserve(entries.size());
    for (const pf::DirectoryEntry& entry : entries) {
        if (!entry.regularFile) continue;
        if (IsStalePendingFile(folder, entry.name)) {
            pf::RemoveFile(folder / entry.name);
            continue;
        }
        // A name that is not UTF-8 could not be passed back to the store, so it is not offered.
        std::optional<std::u16string> wide = pf::Utf8ToUtf16(entry.name);
        if (!wide || !IsAddressableFileName(*wide)) continue;
        names.push_back({std::string(), std::move(*wide), entry.name});
    }
    return names;
}

// The names in natural order, once each has its collation key.
std::vector<std::string> InNaturalOrder(std::vector<ListedName> names) {
    std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.wide < b.wide;
    });
    std::vector<std::string> out;
    out.reserve(names.size());
    for (ListedName& name : names) out.push_back(std::move(name.utf8));
    return out;
}

void MakeSortKeys(const pf::NaturalOrder& order, std::vector<ListedName>& names) {
    for (ListedName& name : names) name.key = order.SortKey(name.wide);
}

}  // namespace

fs::path PresetFolder() {
    const fs::path base = pf::UserDataFolder();
    if (base.empty()) return {};
    const fs::path folder = base / "Orchid Works" / "Cobalt Heron" / "Presets";
    return pf::EnsureDirectories(folder) ? folder : fs::path();
}

std::u16string Utf8ToWide(std::string_view text) { return pf::Utf8ToUtf16(text).value_or(std::u16string()); }

std::string WideToUtf8(std::u16string_view text) { return ToUtf8(text); }

std::u16string PresetFileNameFromName(std::string_view name) {
    std::u16string text = pf::TrimWhiteSpace(Utf8ToWide(name));
    if (!text.empty()) {
        if (std::optional<std::u16string> composed = pf::NormalizeNfc(text)) text = std::move(*composed);
    }
    if (text.empty() || text.size() > kPresetNameMaxUnits) return {};
    if (text.front() == u'.' || text.back() == u'.') return {};
    if (std::any_of(text.begin(), text.end(), IsForbiddenNameUnit)) return {};
    return text + std::u16string(kExtension16);
}

fs::path PresetPathFromFileName(std::string_view fileName) {
    const std::u16string wide = Utf8ToWide(fileName);
    if (!IsAddressableFileName(wide)) return {};
    const fs::path folder = PresetFolder();
    if (folder.empty()) return {};
    const fs::path name = pf::PathFromUtf8(fileName);
    return name.empty() ? fs::path() : folder / name;
}

std::string PresetDisplayName(std::string_view fileName) {
    if (fileName.size() > kPresetExtension.size() && fileName.ends_with(kPresetExtension)) {
        return std::string(fileName.substr(0, fileName.size() - kPresetExtension.size()));
    }
    return std::string(fileName);
}

bool NaturalNameLess(std::u16string_view a, std::u16string_view b) {
    return WithUserNaturalOrder([&](const pf::NaturalOrder& order) { return order.Less(a, b); });
}

std::vector<std::string> ListUserPresets(std::error_code* error) {
    std::vector<ListedName> names = ListNames(error);
    // The folder is read without the shared collator held; only the keys are made with it.
    WithUserNaturalOrder([&](const pf::NaturalOrder& order) { MakeSortKeys(order, names); });
    return InNaturalOrder(std::move(names));
}

std::vector<std::string> ListUserPresets(std::string_view localeId, std::error_code* error) {
    const pf::NaturalOrder order(localeId);
    std::vector<ListedName> names = ListNames(error);
    MakeSortKeys(order, names);
    return InNaturalOrder(std::move(names));
}

std::vector<std::uint8_t> ReadPresetFile(std::string_view fileName) {
    const fs::path path = PresetPathFromFileName(fileName);
    std::vector<std::uint8_t> bytes;
    if (path.empty() || !pf::ReadWholeFile(path, kPresetFileMaxBytes, bytes)) return {};
    return bytes;
}

bool WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    return pf::WriteNewFileSynced(path, bytes);
}

fs::path PendingTempPath(const fs::path& folder) { return folder / (kPendingPrefix + pf::NewGuidText()); }

std::string CreatePresetFile(std::string_view name, const std::vector<std::uint8_t>& bytes,
                             std::string* writtenFileName) {
    const std::u16string file = PresetFileNameFromName(name);
    if (file.empty()) return Message(kPresetNameMessage);
    if (pf::NameReservedBySystem(file)) return Message(kReservedNameMessage);
    const std::string file8 = ToUtf8(file);
    const fs::path folder = PresetFolder();
    if (folder.empty() || bytes.empty() || file8.empty()) return Message(kCouldNotSaveMessage);
    const fs::path temp = PendingTempPath(folder);
    if (!WriteFileBytes(temp, bytes)) {
        std::string message = SaveFailure();
        pf::RemoveFile(temp);
        return message;
    }
    const pf::MoveResult moved = pf::MoveNoReplace(temp, folder / pf::PathFromUtf8(file8));
    if (moved == pf::MoveResult::Moved) {
        if (writtenFileName != nullptr) *writtenFileName = file8;
        return {};
    }
    std::string message = moved == pf::MoveResult::TargetExists ? Message(kNameExistsMessage) : SaveFailure();
    pf::RemoveFile(temp);
    return message;
}

std::string OverwritePresetFile(std::string_view fileName, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = PresetPathFromFileName(fileName);
    if (path.empty() || bytes.empty()) return Message(kPresetUnavailableMessage);
    // Only a preset file is replaced (or one deleted meanwhile recreated): a folder, a FIFO or a dangling
    // link in its place is something else, left as it is.
    if (pf::KindOfEntry(path) == pf::EntryKind::Other) return Message(kCouldNotSaveMessage);
    // The folder's rights would let the move replace it, but the user has said this file stays as it is.
    if (pf::IsReadOnlyFile(path)) return Message(kReadOnlyPresetMessage);
    const fs::path temp = PendingTempPath(path.parent_path());
    if (WriteFileBytes(temp, bytes) && pf::MoveReplace(temp, path)) return {};
    std::string message = SaveFailure();
    pf::RemoveFile(temp);
    return message;
}

std::string RenamePresetFile(std::string_view fileName, std::string_view newName, std::string* newFileName) {
    const std::u16string file = PresetFileNameFromName(newName);
    if (file.empty()) return Message(kPresetNameMessage);
    if (pf::NameReservedBySystem(file)) return Message(kReservedNameMessage);
    const fs::path path = PresetPathFromFileName(fileName);
    if (path.empty()) return Message(kPresetUnavailableMessage);
    // A folder under the preset's name would move with everything in it: only a file is renamed.
    if (pf::KindOfEntry(path) == pf::EntryKind::Other) return Message(kCouldNotRenameMessage);
    const std::string file8 = ToUtf8(file);
    if (file8.empty()) return Message(kCouldNotRenameMessage);
    if (pf::PathToUtf8(path.filename()) == file8) {
        if (newFileName != nullptr) *newFileName = file8;
        return {};
    }
    switch (pf::MoveNoReplace(path, path.parent_path() / pf::PathFromUtf8(file8))) {
        case pf::MoveResult::Moved:
            if (newFileName != nullptr) *newFileName = file8;
            return {};
        case pf::MoveResult::TargetExists: return Message(kNameExistsMessage);
        case pf::MoveResult::Failed: break;
    }
    return RenameFailure();
}

std::string DeletePresetFile(std::string_view fileName) {
    const fs::path path = PresetPathFromFileName(fileName);
    if (path.empty() || pf::KindOfEntry(path) != pf::EntryKind::RegularFile || !pf::RemoveFile(path)) {
        return Message(kCouldNotDeleteMessage);
    }
    return {};
}
