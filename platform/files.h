#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace heron::platform {

// File services for small whole files in one folder. Nothing here throws: failures come back as
// results or error codes.

// True where a colon in a file name is not a character of the name (Windows: a drive or a data stream).
#ifdef _WIN32
inline constexpr bool kColonIsSpecialInNames = true;
#else
inline constexpr bool kColonIsSpecialInNames = false;
#endif

// A path component or path from UTF-8 text. Built through char8_t: a plain std::string would be read
// in the ANSI code page on Windows, and a name like "Été" would name another file there.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// A path as UTF-8 text (the form that DirectoryEntry::name has); empty when it cannot be converted.
std::string PathToUtf8(const std::filesystem::path& path);

// True when path names a directory (a link counts by its target).
bool IsDirectory(const std::filesystem::path& path);

// What a name holds, for operations that must act on a regular file only.
enum class EntryKind {
    Missing,      // nothing under that name
    RegularFile,  // a regular file, or a link to one
    Other,        // a folder, a link to one, a dangling link, a FIFO, a device, a socket, or unreadable status
};
EntryKind KindOfEntry(const std::filesystem::path& path);

// Creates every missing folder along path (new folders private to the user, mode 0700), then
// answers IsDirectory(path). Creation failures are not reported apart from that answer.
bool EnsureDirectories(const std::filesystem::path& path);

struct DirectoryEntry {
    std::string name;          // last component: POSIX, the file system's bytes; Windows, UTF-8
    bool regularFile = false;  // a link counts by its target; a dangling link is not a regular file
};

// The entries of a folder, "." and ".." excluded, in no particular order. When the folder cannot be
// opened, or stepping to the next entry fails, error is set and the entries read so far are returned.
std::vector<DirectoryEntry> ListDirectory(const std::filesystem::path& folder, std::error_code& error);

// Reads a whole regular file (a link counts by its target) of at most maxBytes bytes into out.
// False when it is missing, not a regular file, larger than maxBytes, or delivers fewer bytes than its
// size said; out is then empty. A FIFO or device never blocks the call: it is refused unread.
bool ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& out);

// Why the last failing call of this file on this thread failed, as far as it matters to the user:
// whether trying again can help. Set by every call here that reports a failure.
enum class FileFailure {
    None,
    Transient,  // anything that may pass: a busy or locked file, an interrupted write, an unknown error
    ReadOnly,   // the folder, the file or the medium refuses writing: permissions, a read-only mount
    DiskFull,   // no space or no quota left
    BadName,    // the file system refuses the name itself
};
FileFailure LastFileFailure();

// Creates path, which must not exist yet (an existing file or a planted link makes this fail), writes
// all bytes and flushes them to the device (fsync) before closing, so that a later move publishes a
// complete file. On failure a file this call created is removed again.
bool WriteNewFileSynced(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

enum class MoveResult { Moved, TargetExists, Failed };

// Moves a file to a new name in the same file system without ever replacing an existing target
// (a file, a folder or a link): renameat2 with RENAME_NOREPLACE; where the file system lacks that flag,
// a hard link to the new name followed by removing the old one; where it lacks hard links too (exFAT,
// FAT, SMB, sshfs), an empty placeholder created exclusively under the new name and then replaced by
// the file in one rename. Never a plain rename over a name it did not create. On a file system that
// ignores letter case, a new letter case for the same file is moved as asked. The folder is flushed
// after a successful move.
MoveResult MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file over its target in one atomic step (the target need not exist; a folder as target
// fails). The file keeps the permission bits of the file it replaces (a settings file the user made
// private stays private). The folder is flushed after a successful move.
bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// True when path is a regular file (a link by its target) that its owner may not write: one the user
// made read-only on purpose.
bool IsReadOnlyFile(const std::filesystem::path& path);

// True when Windows would take the file name for a device rather than a file (CON, PRN, AUX, NUL, COM1
// to COM9, LPT1 to LPT9, in any letter case, also with an extension or trailing blanks before it), or
// would silently drop its trailing full stops or blanks. Always false where such names are plain files.
bool NameReservedBySystem(std::u16string_view fileName);

// Removes a file or a link (never a folder), then flushes the folder so that the removal survives a
// power cut. False when nothing was removed.
bool RemoveFile(const std::filesystem::path& path);

namespace detail {
// The fallback of MoveNoReplace, callable on its own so tests can reach it on any file system.
MoveResult MoveNoReplaceByLink(const std::filesystem::path& from, const std::filesystem::path& to);

// The Windows rule of NameReservedBySystem, on every system, for tests.
bool IsWindowsReservedName(std::u16string_view fileName);

// Failures to act out file systems and faults this machine does not have: a non-zero value makes
// the named system call fail with that error number without being made. POSIX only; tests only,
// set and cleared on the thread that makes the calls.
struct InjectedFileFaults {
    int renameNoReplace = 0;  // renameat2 with RENAME_NOREPLACE
    int link = 0;
    int create = 0;  // creating a new file
    int write = 0;
    int rename = 0;  // a plain, replacing rename
};
InjectedFileFaults& FileFaultsForTest();
}  // namespace detail

}  // namespace heron::platform
