#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/user_folders.h"

namespace heron::platform {
namespace {

constexpr char kFrontRequest = 'F';

// A folder of ours that nobody else may enter or write: a real directory (not a link), owned by us,
// with no group or other permissions.
bool IsPrivateFolder(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is what the base-directory rules promise: an absolute folder of ours that
// nobody else may enter. Names there cannot be taken by another user. Empty otherwise.
std::string PrivateRuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    return IsPrivateFolder(dir) ? dir : std::string();
}

// Without a private runtime folder: "CobaltHeron" in the user's cache folder, made 0700 and checked to
// be ours. A folder of ours that was left open to others is closed again; one of another user, or a
// link, is refused (empty result).
std::string PrivateCacheFolder() {
    const std::filesystem::path cache = UserCacheFolder();
    if (cache.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    const std::string dir = (cache / "CobaltHeron").string();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return IsPrivateFolder(dir) ? dir : std::string();
}

// Without a private runtime or cache folder (no home, an unwritable one, or one whose path is too long
// for a socket address): a folder of ours in /tmp, whose short path always fits. Another user may have
// made the first name; the next names are tried in the same order by every start, so all our starts
// meet in the first folder that is ours.
std::string PrivateTempFolder() {
    constexpr int kTries = 8;
    const std::string base = "/tmp/cobalt-heron-" + std::to_string(::getuid());
    for (int i = 0; i < kTries; ++i) {
        std::string dir = i == 0 ? base : base + "-" + std::to_string(i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) continue;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) continue;
        if (IsPrivateFolder(dir)) return dir;
    }
    return {};
}

// A socket file at path; false when the path does not fit an address.
bool FileAddress(const std::string& path, sockaddr_un& addr, socklen_t& length) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() + 1 > sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// The folder that holds the lock file and the front-request socket beside it. In the cache folder
// (which may be shared by several machines through a network home) the names carry the host.
struct Place {
    std::string folder, stem;  // stem: folder + "/" + name [+ "." + host]; empty: no place
};

bool SocketFits(const std::string& stem) {
    sockaddr_un addr;
    socklen_t length = 0;
    return FileAddress(stem + ".sock", addr, length);
}

// The first private folder where the socket's path fits an address: the runtime folder, the cache
// folder, a folder of ours in /tmp. Every start of the same user in the same environment finds the
// same one. There is no abstract socket name to fall back to: such a name has no owner, so another
// user could squat it or flood it with connections.
Place PrivatePlace(const std::string& name) {
    std::string folder = PrivateRuntimeFolder();
    if (!folder.empty() && SocketFits(folder + "/" + name)) return {folder, folder + "/" + name};
    folder = PrivateCacheFolder();
    if (!folder.empty()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
        for (char* c = host; *c; ++c)
            if (*c == '/') *c = '_';
        const std::string stem = folder + "/" + name + "." + host;
        if (SocketFits(stem)) return {folder, stem};
    }
    folder = PrivateTempFolder();
    if (!folder.empty() && SocketFits(folder + "/" + name)) return {folder, folder + "/" + name};
    return {};
}

int ListenOn(const sockaddr_un& addr, socklen_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Knocks at an address: connects and sends the request byte. False unless a listener of our own user
// took it.
bool Knock(const sockaddr_un& addr, socklen_t length) {
    // Non-blocking: a holder whose queue is full (or that hangs) must not hold up a start that only asks.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
    if (ok) {
        // Never hand a request to a listener of another user.
        ucred peer{};
        socklen_t size = sizeof peer;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    }
    // The byte waits in the connection until the holder accepts it.
    if (ok) ok = ::send(fd, &kFrontRequest, 1, MSG_NOSIGNAL) == 1;
    ::close(fd);
    return ok;
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : mName(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (mFd >= 0) ::close(mFd);
    if (!mSocketPath.empty()) ::unlink(mSocketPath.c_str());  // while the lock still excludes a successor
    if (mLockFd >= 0) ::close(mLockFd);
}

bool SingleInstance::Acquire() {
    if (mHeld) return true;
    const Place place = PrivatePlace(mName);
    if (place.folder.empty()) {
        // Not even /tmp offers a folder of ours (every name taken by others): run, without the
        // promise and without a front channel, rather than refuse to start because of a stranger.
        mHeld = true;
        return true;
    }
    // The lock file's flock decides; it goes with the process. Nobody else can write in the folder,
    // so nobody else can take or plant the lock, nor reach the socket beside it. The socket is only the
    // channel for front requests, replaced when a crashed holder left it behind.
    const std::string lockPath = place.stem + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return false;
    struct stat st {};
    if (::fstat(lock, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    mLockFd = lock;
    mHeld = true;
    sockaddr_un addr;
    socklen_t length = 0;
    if (FileAddress(place.stem + ".sock", addr, length)) {
        ::unlink(addr.sun_path);
        mFd = ListenOn(addr, length);
        if (mFd >= 0) mSocketPath = addr.sun_path;
    }
    return true;
}

bool SingleInstance::AskHolderToFront() const {
    sockaddr_un addr;
    socklen_t length = 0;
    const Place place = PrivatePlace(mName);
    return !place.folder.empty() && FileAddress(place.stem + ".sock", addr, length) && Knock(addr, length);
}

bool SingleInstance::TakeFrontRequest() {
    if (mFd < 0) return false;
    // A request is a connection of our own user that sends the request byte. At most a few are taken
    // per call, and each waits only briefly for its byte, so that connections which send nothing can
    // neither keep the user-interface thread busy nor hold it up for long; the rest wait for the next
    // call.
    constexpr int kConnectionsPerCall = 8;
    constexpr int kByteWaitMs = 20;
    bool asked = false;
    for (int taken = 0; taken < kConnectionsPerCall; ++taken) {
        const int conn = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: no more waiting starts
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid()) {
            pollfd wait{conn, POLLIN, 0};
            char request = 0;
            if (::poll(&wait, 1, kByteWaitMs) > 0 && ::recv(conn, &request, 1, MSG_DONTWAIT) == 1 &&
                request == kFrontRequest) {
                asked = true;
            }
        }
        ::close(conn);
    }
    return asked;
}

}  // namespace heron::platform
