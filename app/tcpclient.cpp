// TCP1 on POSIX sockets.
#include "app/tcpclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace lumatick {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

bool AllDigits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "a.b.c.d" with decimal parts 0..255 (leading zeros are decimal, not octal).
bool ParseDottedDecimal(std::string_view text, in_addr& out) {
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t dot = text.find('.', pos);
        const std::string_view part =
            text.substr(pos, dot == std::string_view::npos ? text.size() - pos : dot - pos);
        if (!AllDigits(part) || part.size() > 3 || ++parts > 4) {
            return false;
        }
        unsigned value = 0;
        for (char c : part) {
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) {
            return false;
        }
        address = (address << 8) | value;
        if (dot == std::string_view::npos) {
            break;
        }
        pos = dot + 1;
    }
    if (parts != 4) {
        return false;
    }
    out.s_addr = htonl(address);
    return true;
}

bool DigitsAndDots(std::string_view s) {
    for (char c : s) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return !s.empty();
}

struct TAddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// One non-blocking connect bounded by the deadline; the connected descriptor, or -1 with err set.
int ConnectOne(const sockaddr* address, socklen_t length, Clock::time_point deadline, int& err) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            ::close(fd);
            return -1;
        }
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, RemainingMs(deadline));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                err = ready == 0 ? ETIMEDOUT : errno;
                ::close(fd);
                return -1;
            }
            break;
        }
        int soError = 0;
        socklen_t soLength = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0 || soError != 0) {
            err = soError != 0 ? soError : errno;
            ::close(fd);
            return -1;
        }
    }
    // Back to blocking: writes are bounded by SO_SNDTIMEO instead.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool ParseSignAddress(std::string_view text, TSignAddress& address) {
    address = TSignAddress{};
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            port = rest.substr(1);
            if (port.empty()) {
                return false;
            }
        }
    } else if (const std::size_t colon = text.find(':');
               colon != std::string_view::npos &&
               text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) {
            return false;
        }
    }
    // Several colons without brackets: a bare IPv6 address on the default port.
    if (host.empty()) {
        return false;
    }
    if (!port.empty()) {
        if (!AllDigits(port) || port.size() > 5) {
            return false;
        }
        int value = 0;
        for (char c : port) {
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) {
            return false;
        }
        address.Port = value;
    }
    address.Host = std::string(host);
    return true;
}

TTCPClient::~TTCPClient() {
    Abort();
}

void TTCPClient::Connect() {
    Abort();
    if (Host.empty()) {
        throw ETCPError("no host");
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
    int err = 0;

    if (DigitsAndDots(Host)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(Port));
        if (!ParseDottedDecimal(Host, address.sin_addr)) {
            throw ETCPError("not an IPv4 address: " + Host);
        }
        fd_ =
            ConnectOne(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline, err);
        if (fd_ < 0) {
            throw ETCPError(ErrnoText("connect", err));
        }
        return;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(Port);
    const int rc = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        throw ETCPError(std::string("cannot resolve ") + Host + ": " + ::gai_strerror(rc));
    }
    const std::unique_ptr<addrinfo, TAddrInfoDeleter> list(found);
    err = ECONNREFUSED;
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        fd_ = ConnectOne(a->ai_addr, a->ai_addrlen, deadline, err);
        if (fd_ >= 0) {
            return;
        }
        if (RemainingMs(deadline) == 0) {
            break;
        }
    }
    throw ETCPError(ErrnoText("connect", err));
}

void TTCPClient::Write(std::string_view bytes) {
    if (fd_ < 0) {
        throw ETCPError("not connected");
    }
    timeval tv{};
    tv.tv_sec = SendTimeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>((SendTimeoutMs % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        throw ETCPError(ErrnoText("setsockopt", errno));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                throw ETCPError("send timed out");
            }
            throw ETCPError(ErrnoText("send", errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

void TTCPClient::Disconnect() {
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    // The sign never answers, but a close with unread input would send a reset that may discard
    // frames still in flight; so half-close, read what comes for a moment, then close.
    ::shutdown(fd, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(200);
    char sink[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            break;
        }
    }
    if (::close(fd) != 0 && errno != EINTR) {
        throw ETCPError(ErrnoText("close", errno));
    }
}

void TTCPClient::Abort() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace lumatick
