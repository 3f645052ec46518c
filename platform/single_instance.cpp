#include "platform/single_instance.h"

#include <fcntl.h>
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

// The folder that holds the lock file and, where its path fits, the front-request socket. In the cache
// folder (which may be shared by several machines through a network home) the names carry the host.
struct Place {
    std::string folder, stem;  // stem: folder + "/" + name [+ "." + host]
};

Place PrivatePlace(const std::string& name) {
    Place place;
    place.folder = PrivateRuntimeFolder();
    if (!place.folder.empty()) {
        place.stem = place.folder + "/" + name;
        return place;
    }
    place.folder = PrivateCacheFolder();
    if (place.folder.empty()) return place;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
    for (char* c = host; *c; ++c)
        if (*c == '/') *c = '_';
    place.stem = place.folder + "/" + name + "." + host;
    return place;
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

// A Linux abstract name (freed by the kernel with the last descriptor) carrying the user id. Abstract
// names have no owner, so the listener's credentials decide whether it counts.
bool AbstractAddress(const std::string& name, sockaddr_un& addr, socklen_t& length) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string full = name + "." + std::to_string(::getuid());
    if (full.size() + 1 > sizeof addr.sun_path) return false;
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, full.data(), full.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
    return true;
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

// The user id of the process listening on an address, or -1 when nobody listens.
long ListenerUid(const sockaddr_un& addr, socklen_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    long uid = -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) uid = static_cast<long>(peer.uid);
    }
    ::close(fd);
    return uid;
}

// Knocks at an address: the connection itself is the request. False unless a listener of our own user
// took it.
bool Knock(const sockaddr_un& addr, socklen_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
    if (ok) {
        // Never hand a request to a listener of another user.
        ucred peer{};
        socklen_t size = sizeof peer;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    }
    if (ok) {
        // A holder that answers at once may have accepted and closed the connection before the byte goes
        // out, and that send's EPIPE is no failure.
        const char request = 'F';
        (void)::send(fd, &request, 1, MSG_NOSIGNAL);
    }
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
    sockaddr_un addr;
    socklen_t length = 0;
    const Place place = PrivatePlace(mName);
    if (!place.folder.empty()) {
        // The lock file's flock decides; it goes with the process. Nobody else can write in the folder,
        // so nobody else can take or plant the lock. The socket is only the channel for front requests:
        // a file beside the lock (replaced when a crashed holder left it behind), or, where its path does
        // not fit an address or the folder takes no socket, the abstract name, which a squatter may hold;
        // we then run without the channel.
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
        if (FileAddress(place.stem + ".sock", addr, length)) {
            ::unlink(addr.sun_path);
            mFd = ListenOn(addr, length);
            if (mFd >= 0) mSocketPath = addr.sun_path;
        }
        if (mFd < 0 && AbstractAddress(mName, addr, length)) mFd = ListenOn(addr, length);
        return true;
    }

    // No private folder at all: the abstract name is the lock.
    if (!AbstractAddress(mName, addr, length)) return false;
    mFd = ListenOn(addr, length);
    if (mFd >= 0) {
        mHeld = true;
        return true;
    }
    // The name is taken. Only a holder of our own user counts; a name bound by another user is a
    // squatter, and we run without a front channel rather than not at all.
    const long uid = ListenerUid(addr, length);
    if (uid == static_cast<long>(::getuid())) return false;
    mHeld = true;
    return true;
}

bool SingleInstance::AskHolderToFront() const {
    sockaddr_un addr;
    socklen_t length = 0;
    // Where the holder listens: the file in the private folder, or the abstract name it fell back to.
    const Place place = PrivatePlace(mName);
    if (!place.folder.empty() && FileAddress(place.stem + ".sock", addr, length) && Knock(addr, length)) return true;
    return AbstractAddress(mName, addr, length) && Knock(addr, length);
}

bool SingleInstance::TakeFrontRequest() {
    if (mFd < 0) return false;
    bool asked = false;
    for (;;) {
        const int conn = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: no more waiting starts
        }
        // Only a start of the same user may raise our window.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid()) asked = true;
        ::close(conn);
    }
    return asked;
}

}  // namespace heron::platform
