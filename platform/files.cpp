#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace heron::platform {

namespace {

thread_local FileFailure tLastFailure = FileFailure::None;
thread_local detail::InjectedFileFaults tFaults;

// Records why a call failed from errno, and gives back false for the caller to return.
bool Fail(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: tLastFailure = FileFailure::ReadOnly; break;
        case ENOSPC:
        case EDQUOT: tLastFailure = FileFailure::DiskFull; break;
        case ENAMETOOLONG:
        case EILSEQ: tLastFailure = FileFailure::BadName; break;
        default: tLastFailure = FileFailure::Transient; break;
    }
    errno = error;
    return false;
}

// A system call that a test may make fail without making it.
template <typename Call>
int Faulted(int injected, Call&& call) {
    if (injected != 0) {
        errno = injected;
        return -1;
    }
    return call();
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The last resort of MoveNoReplace, for file systems with neither RENAME_NOREPLACE nor hard links:
// an exclusive create claims the new name (it fails on any file, folder or link already there), and
// the rename then replaces only that placeholder of ours.
MoveResult MoveNoReplaceByPlaceholder(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int fd = Faulted(tFaults.create, [&] {
        return OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd < 0) {
        const int error = errno;
        if (error != EEXIST) {
            Fail(error);
            return MoveResult::Failed;
        }
        // On a file system that ignores letter case, "echo" to "Echo" finds the source itself there:
        // the rename then only changes the letter case.
        struct stat source {
        }, target{};
        if (::lstat(from.c_str(), &source) == 0 && ::lstat(to.c_str(), &target) == 0 && SameFile(source, target) &&
            from.filename() != to.filename()) {
            if (Faulted(tFaults.rename, [&] { return ::rename(from.c_str(), to.c_str()); }) == 0) {
                return MoveResult::Moved;
            }
            Fail(errno);
            return MoveResult::Failed;
        }
        return MoveResult::TargetExists;
    }
    struct stat placeholder {};
    const bool known = ::fstat(fd, &placeholder) == 0;
    ::close(fd);
    if (Faulted(tFaults.rename, [&] { return ::rename(from.c_str(), to.c_str()); }) == 0) return MoveResult::Moved;
    const int error = errno;
    // Take back the placeholder, but only while it is still the one this call made.
    struct stat now {};
    if (known && ::lstat(to.c_str(), &now) == 0 && SameFile(now, placeholder)) ::unlink(to.c_str());
    Fail(error);
    return MoveResult::Failed;
}

// The rename itself is atomic, but only flushing the folder makes the new name survive a power cut.
// Best effort: the move has happened whatever this reports.
void SyncParentFolder(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    const int fd = OpenRetrying(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

FileFailure LastFileFailure() { return tLastFailure; }

bool IsDirectory(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

EntryKind KindOfEntry(const std::filesystem::path& path) {
    if (path.empty()) return EntryKind::Missing;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
    const int statError = errno;
    // A name that stat cannot follow but lstat finds is a dangling or looping link.
    if (::lstat(path.c_str(), &st) == 0) return EntryKind::Other;
    return statError == ENOENT || statError == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
}

bool EnsureDirectories(const std::filesystem::path& path) {
    if (path.empty()) return false;
    std::filesystem::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (IsDirectory(partial)) continue;
        ::mkdir(partial.c_str(), 0700);  // EEXIST for a file in the way: IsDirectory below says no
    }
    return IsDirectory(path);
}

std::vector<DirectoryEntry> ListDirectory(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    std::vector<DirectoryEntry> entries;
    const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return entries;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        ::close(fd);
        return entries;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) error.assign(errno, std::generic_category());
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        DirectoryEntry out;
        out.name.assign(name);
        struct stat st {};
        // Follows links, so a link to a file counts as a file and a link to a folder does not.
        out.regularFile = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        entries.push_back(std::move(out));
    }
    ::closedir(dir);
    return entries;
}

bool ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
    out.clear();
    // O_NONBLOCK: opening a FIFO that a stranger planted under a preset's name must not hang the editor.
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::uint64_t>(st.st_size) <= maxBytes;
    if (ok) {
        const auto size = static_cast<std::size_t>(st.st_size);
        out.resize(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, out.data() + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ok = got == size;
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

bool WriteNewFileSynced(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // O_EXCL refuses an existing name and a planted link alike; O_NOFOLLOW makes that explicit.
    const int fd = Faulted(tFaults.create, [&] {
        return OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) return Fail(errno);
    int error = 0;
    std::size_t written = 0;
    while (error == 0 && written < bytes.size()) {
        const ssize_t n = Faulted(tFaults.write, [&] {
            return static_cast<int>(::write(fd, bytes.data() + written, bytes.size() - written));
        });
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
        } else if (n == 0) {
            error = EIO;
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    // A network or FUSE file system may report a full disk only when the data is flushed or closed.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    ::unlink(path.c_str());
    return Fail(error);
}

namespace detail {

MoveResult MoveNoReplaceByLink(const std::filesystem::path& from, const std::filesystem::path& to) {
    // link() never replaces its target, which makes it a no-replace move on file systems whose rename
    // cannot promise that. A source that stays behind after a failed unlink is a second name of a
    // complete file, not a loss.
    if (Faulted(tFaults.link, [&] { return ::link(from.c_str(), to.c_str()); }) != 0) {
        if (errno == EEXIST) return MoveResult::TargetExists;
        Fail(errno);
        return MoveResult::Failed;
    }
    ::unlink(from.c_str());
    return MoveResult::Moved;
}

InjectedFileFaults& FileFaultsForTest() { return tFaults; }

}  // namespace detail

MoveResult MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto unsupported = [](int error) {
        return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
    };
    MoveResult result;
    if (Faulted(tFaults.renameNoReplace,
                [&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0) {
        result = MoveResult::Moved;
    } else if (errno == EEXIST) {
        return MoveResult::TargetExists;
    } else if (unsupported(errno)) {
        // The file system (or the kernel) does not offer RENAME_NOREPLACE.
        result = detail::MoveNoReplaceByLink(from, to);
        // Nor hard links: EPERM is what FAT, exFAT and sshfs answer, SMB and some FUSE file systems the others.
        if (result == MoveResult::Failed && (errno == EPERM || errno == EMLINK || unsupported(errno))) {
            result = MoveNoReplaceByPlaceholder(from, to);
        }
    } else {
        Fail(errno);
        return MoveResult::Failed;
    }
    if (result == MoveResult::Moved) SyncParentFolder(to);
    return result;
}

bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The replaced file's permission bits go to the new one before it takes the name, so there is no
    // moment at which a private file is readable by others.
    struct stat old {};
    if (::stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::chmod(from.c_str(), old.st_mode & 07777) != 0) {
        return Fail(errno);
    }
    if (Faulted(tFaults.rename, [&] { return ::rename(from.c_str(), to.c_str()); }) != 0) return Fail(errno);
    SyncParentFolder(to);
    return true;
}

bool IsReadOnlyFile(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool NameReservedBySystem(std::u16string_view) { return false; }

bool RemoveFile(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (::unlink(path.c_str()) != 0) return Fail(errno);
    SyncParentFolder(path);
    return true;
}

}  // namespace heron::platform
