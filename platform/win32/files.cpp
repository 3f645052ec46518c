#include "platform/files.h"

#include <windows.h>

#include "platform/guid.h"
#include "platform/utf.h"

namespace heron::platform {

namespace {

// Long paths and names with characters outside the ANSI code page both need the wide calls.
const wchar_t* W(const std::filesystem::path& path) { return path.c_str(); }

DWORD Attributes(const std::filesystem::path& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(W(path));
}

// A handle that closes itself.
class Handle {
public:
    explicit Handle(HANDLE h) : mHandle(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(mHandle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return mHandle != INVALID_HANDLE_VALUE && mHandle != nullptr; }
    HANDLE get() const { return mHandle; }
    bool Close() {
        const bool ok = ::CloseHandle(mHandle) != 0;
        mHandle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE mHandle;
};

// True when both names lead to one existing file: on Windows "Echo" and "echo" do.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto identity = [](const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) {
        Handle file(::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.valid() && ::GetFileInformationByHandle(file.get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return identity(a, infoA) && identity(b, infoB) && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

thread_local FileFailure tLastFailure = FileFailure::None;

constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack

// Records why a call failed from GetLastError, and gives back false for the caller to return.
bool Fail(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NOT_READY: tLastFailure = FileFailure::ReadOnly; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded: tLastFailure = FileFailure::DiskFull; break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY: tLastFailure = FileFailure::BadName; break;
        default: tLastFailure = FileFailure::Transient; break;
    }
    ::SetLastError(error);
    return false;
}

}  // namespace

FileFailure LastFileFailure() { return tLastFailure; }

bool IsDirectory(const std::filesystem::path& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

EntryKind KindOfEntry(const std::filesystem::path& path) {
    if (path.empty()) return EntryKind::Missing;
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD last = ::GetLastError();
        return last == ERROR_FILE_NOT_FOUND || last == ERROR_PATH_NOT_FOUND ? EntryKind::Missing : EntryKind::Other;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return EntryKind::Other;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return EntryKind::RegularFile;
    // A link counts by its target: opened through it (query access only), a disk file and no folder.
    Handle file(::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::Other;
    }
    return EntryKind::RegularFile;
}

bool EnsureDirectories(const std::filesystem::path& path) {
    if (path.empty()) return false;
    std::filesystem::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (!partial.has_relative_path() || IsDirectory(partial)) continue;  // "C:\" itself
        ::CreateDirectoryW(W(partial), nullptr);  // the user's default security: private in the profile
    }
    return IsDirectory(path);
}

std::vector<DirectoryEntry> ListDirectory(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    std::vector<DirectoryEntry> entries;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(W(folder / L"*"), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(::GetLastError()), std::system_category());
        return entries;
    }
    for (;;) {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") {
            DirectoryEntry out;
            // The names go out as UTF-8; one that is not valid UTF-16 cannot be addressed again and
            // comes out lossy, which the callers' strict decoding then refuses.
            out.name =
                Utf16ToUtf8Lossy(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
            // A reparse point (link) counts by its target, as on other systems.
            DWORD attributes = data.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) attributes = Attributes(folder / std::wstring(name));
            out.regularFile = attributes != INVALID_FILE_ATTRIBUTES &&
                              (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
            entries.push_back(std::move(out));
        }
        if (!::FindNextFileW(find, &data)) {
            const DWORD last = ::GetLastError();
            if (last != ERROR_NO_MORE_FILES) error.assign(static_cast<int>(last), std::system_category());
            break;
        }
    }
    ::FindClose(find);
    return entries;
}

bool ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
    out.clear();
    if (path.empty()) return false;
    Handle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    // Only a disk file: a pipe or device under a preset's name is refused unread.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
        return false;
    }
    out.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    while (got < out.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 30));
        DWORD read = 0;
        if (!::ReadFile(file.get(), out.data() + got, chunk, &read, nullptr) || read == 0) break;
        got += read;
    }
    if (got != out.size()) {
        out.clear();
        return false;
    }
    return true;
}

bool WriteNewFileSynced(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (path.empty()) return false;
    // CREATE_NEW refuses an existing name, a planted link included.
    Handle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Fail(::GetLastError());
    DWORD error = ERROR_SUCCESS;
    std::size_t written = 0;
    while (error == ERROR_SUCCESS && written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr)) {
            error = ::GetLastError();
        } else if (n == 0) {
            error = ERROR_WRITE_FAULT;
        } else {
            written += n;
        }
    }
    // The data reaches the disk before a later move publishes the file under its name.
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.get())) error = ::GetLastError();
    if (!file.Close() && error == ERROR_SUCCESS) error = ::GetLastError();
    if (error == ERROR_SUCCESS) return true;
    ::DeleteFileW(W(path));
    return Fail(error);
}

namespace detail {

MoveResult MoveNoReplaceByLink(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A hard link never replaces its target. A source left behind after a failed delete is a second
    // name of a complete file, not a loss.
    if (!::CreateHardLinkW(W(to), W(from), nullptr)) {
        const DWORD last = ::GetLastError();
        return last == ERROR_ALREADY_EXISTS || last == ERROR_FILE_EXISTS ? MoveResult::TargetExists
                                                                         : MoveResult::Failed;
    }
    ::DeleteFileW(W(from));
    return MoveResult::Moved;
}

InjectedFileFaults& FileFaultsForTest() {
    static thread_local InjectedFileFaults unused;  // the Windows calls take no injected faults
    return unused;
}

}  // namespace detail

MoveResult MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (from.empty() || to.empty()) return MoveResult::Failed;
    if (from.filename() != to.filename() && SameFile(from, to)) {
        // A new letter case for the same file. Some implementations (Wine) report success for such a
        // move yet keep the old name, so it goes through a fresh name of its own; a failure on the way
        // back leaves the file under the fresh name rather than losing it, and is reported.
        const std::filesystem::path step = from.parent_path() / (L".rename-" + PathFromUtf8(NewGuidText()).wstring());
        if (!::MoveFileExW(W(from), W(step), MOVEFILE_WRITE_THROUGH)) {
            Fail(::GetLastError());
            return MoveResult::Failed;
        }
        if (::MoveFileExW(W(step), W(to), MOVEFILE_WRITE_THROUGH)) return MoveResult::Moved;
        return ::MoveFileExW(W(step), W(from), MOVEFILE_WRITE_THROUGH) ? MoveResult::TargetExists : MoveResult::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing target, in one step, on every
    // file system Windows writes (FAT, exFAT and network shares included).
    if (::MoveFileExW(W(from), W(to), MOVEFILE_WRITE_THROUGH)) return MoveResult::Moved;
    const DWORD last = ::GetLastError();
    if (last == ERROR_ALREADY_EXISTS || last == ERROR_FILE_EXISTS) return MoveResult::TargetExists;
    Fail(last);
    return MoveResult::Failed;
}

bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (from.empty() || to.empty() || IsDirectory(to)) return Fail(ERROR_INVALID_PARAMETER);
    // The replaced file's security goes with it: the moved file keeps the folder's inherited rights,
    // which is what a file in the user's profile has anyway.
    if (::MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    return Fail(::GetLastError());
}

bool IsReadOnlyFile(const std::filesystem::path& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == FILE_ATTRIBUTE_READONLY;
}

bool NameReservedBySystem(std::u16string_view fileName) { return detail::IsWindowsReservedName(fileName); }

bool RemoveFile(const std::filesystem::path& path) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    return ::DeleteFileW(W(path)) != 0 || Fail(::GetLastError());
}

}  // namespace heron::platform
