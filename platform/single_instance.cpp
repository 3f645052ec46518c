#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace heron::platform {
namespace {

// Linux abstract socket names: the kernel frees the name with the last descriptor, so the lock cannot
// outlive its process. The user id is part of the name, so each user has an instance of their own.
bool MakeAddress(const std::string& name, sockaddr_un& addr, socklen_t& length) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string full = name + "." + std::to_string(::getuid());
    if (full.size() + 1 > sizeof addr.sun_path) return false;
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, full.data(), full.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
    return true;
}

} // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

bool SingleInstance::IsHeld() const { return fd_ >= 0; }

bool SingleInstance::Acquire() {
    if (fd_ >= 0) return true;
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(name_, addr, length)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool SingleInstance::AskHolderToFront() const {
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(name_, addr, length)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
    if (ok) {
        const char request = 'F';
        ok = ::send(fd, &request, 1, MSG_NOSIGNAL) == 1;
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
