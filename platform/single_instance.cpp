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

namespace heron::platform {
namespace {

// $XDG_RUNTIME_DIR when it is what the base-directory rules promise: an absolute folder of ours that
// nobody else may enter. Names there cannot be taken by another user. Empty otherwise.
std::string PrivateRuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    struct stat st {};
    if (::lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

// The address of the front-request channel: a socket file in the private runtime folder, or, where
// there is none, a Linux abstract name (freed by the kernel with the last descriptor) carrying the user
// id. Abstract names have no owner, so there the listener's credentials decide whether it counts.
bool MakeAddress(const std::string& name, sockaddr_un& addr, socklen_t& length) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string folder = PrivateRuntimeFolder();
    if (!folder.empty()) {
        const std::string path = folder + "/" + name + ".sock";
        if (path.size() + 1 <= sizeof addr.sun_path) {
            std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
            return true;
        }
    }
    const std::string full = name + "." + std::to_string(::getuid());
    if (full.size() + 1 > sizeof addr.sun_path) return false;
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, full.data(), full.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
    return true;
}

bool IsAbstract(const sockaddr_un& addr) { return addr.sun_path[0] == '\0'; }

int ListenOn(const sockaddr_un& addr, socklen_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The user id of the process listening on an abstract name, or -1 when nobody listens.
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

} // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());  // while the lock still excludes a successor
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::Acquire() {
    if (held_) return true;
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(name_, addr, length)) return false;

    if (!IsAbstract(addr)) {
        // The lock file's flock decides; it goes with the process. The socket beside it is only the
        // channel for front requests, replaced when a crashed holder left it behind.
        const std::string lockPath = PrivateRuntimeFolder() + "/" + name_ + ".lock";
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) return false;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            return false;
        }
        lockFd_ = lock;
        held_ = true;
        ::unlink(addr.sun_path);
        fd_ = ListenOn(addr, length);
        if (fd_ >= 0) socketPath_ = addr.sun_path;
        return true;
    }

    fd_ = ListenOn(addr, length);
    if (fd_ >= 0) {
        held_ = true;
        return true;
    }
    // The name is taken. Only a holder of our own user counts; a name bound by another user is a
    // squatter, and we run without a front channel rather than not at all.
    const long uid = ListenerUid(addr, length);
    if (uid == static_cast<long>(::getuid())) return false;
    held_ = true;
    return true;
}

bool SingleInstance::AskHolderToFront() const {
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(name_, addr, length)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The connection itself is the request: a holder that answers at once may have accepted and closed
    // it before the byte goes out, and that send's EPIPE is no failure.
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
    if (ok) {
        // Never hand a request to a listener of another user.
        ucred peer{};
        socklen_t size = sizeof peer;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    }
    if (ok) {
        const char request = 'F';
        (void)::send(fd, &request, 1, MSG_NOSIGNAL);
    }
    ::close(fd);
    return ok;
}

bool SingleInstance::TakeFrontRequest() {
    if (fd_ < 0) return false;
    bool asked = false;
    for (;;) {
        const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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

} // namespace heron::platform
