// TCP1 on POSIX sockets.
#include "app/tcpclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumatick {
namespace {

// Joins a label and the system's text for an errno value, so a refused connect reads as "connect:
// " followed by strerror's message for ECONNREFUSED.
std::string ErrnoText(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// True only for a non-empty run of ASCII digits, so an empty part such as the middle of "1..2"
// fails here.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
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
        // The length limit rejects "0255" even though it is worth 255 and keeps the sum below
        // 1000, and the count check stops a fifth part before it is read; "010" is accepted and
        // read as ten.
        if (!AllDigits(part) || part.size() > 3 || ++parts > 4) {
            return false;
        }
        unsigned value = 0;
        for (char c : part) {
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // "256" passes the length check but is rejected here.
        if (value > 255) {
            return false;
        }
        address = (address << 8) | value;
        // Only the last part has no dot after it; "1.2.3." ends with an empty part, which
        // AllDigits rejects.
        if (dot == std::string_view::npos) {
            break;
        }
        pos = dot + 1;
    }
    // Short forms such as "10.1" are rejected.
    if (parts != 4) {
        return false;
    }
    // s_addr holds network byte order, hence the htonl on the host-order value.
    out.s_addr = htonl(address);
    return true;
}

// Connect uses this to choose its path: a host made only of digits and dots never reaches the
// resolver, so "1.2.3" fails as not an IPv4 address instead of being looked up as a name.
bool DigitsAndDots(std::string_view s) {
    for (char c : s) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return !s.empty();
}

// Lets a unique_ptr free the getaddrinfo list on every path out of SystemResolve.
struct TAddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// A lookup running on its own thread. The thread keeps the state alive, so a client that gave up
// waiting (or was destroyed) leaves the lookup to finish on its own.
struct TLookupState {
    // Mutex guards Finished, Code and Found; the resolver thread writes all three under it before
    // notifying Done, and only then may the waiting side read them.
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    int Code = 0;
    std::vector<TSocketAddress> Found;
};

} // namespace

// The address is reset first, so a false return leaves an empty Host and the default port.
// "[::1]:8080" gives host "::1" and port 8080, "sign:2000" splits at its single colon, and
// "fe80::1" has several colons and stays whole on port 23.
bool ParseSignAddress(std::string_view text, TSignAddress& address) {
    address = TSignAddress{};
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        // "[]" gives an empty host, which is rejected below.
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
        // Exactly one colon splits host from port; "sign:" has an empty port and is rejected.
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
        // Five digits at most keeps the sum within int; "99999" passes this check but fails the
        // range, "0" fails the lower bound, and "00023" is read as 23.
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

// AI_NUMERICSERV makes getaddrinfo treat the service as a number only, matching Lookup's decimal
// Port. AF_UNSPEC returns IPv4 and IPv6 entries in getaddrinfo's order, which is the order Connect
// tries them. Results are appended to found; on failure getaddrinfo's code is returned and found
// is left as it was.
int SystemResolve(const std::string& host, const std::string& service,
                  std::vector<TSocketAddress>& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* first = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &first);
    if (rc != 0) {
        return rc;
    }
    const std::unique_ptr<addrinfo, TAddrInfoDeleter> list(first);
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        // Skipping entries larger than sockaddr_storage keeps the memcpy within Storage.
        if (a->ai_addr == nullptr || a->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        TSocketAddress address;
        std::memcpy(&address.Storage, a->ai_addr, a->ai_addrlen);
        address.Length = a->ai_addrlen;
        found.push_back(address);
    }
    // Zero is returned even when every entry was skipped; Connect then fails with its default
    // ECONNREFUSED.
    return 0;
}

// Closes without the half-close and drain that Disconnect performs.
TTCPClient::~TTCPClient() {
    Abort();
}

// Measured with Now, so a test clock moves deadlines too. A past deadline gives 0, and a very long
// one is capped at INT_MAX to fit poll's timeout; 0.4 ms left truncates to 0 and counts as
// expired.
int TTCPClient::RemainingMs(TClock::time_point deadline) const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

std::vector<TSocketAddress> TTCPClient::Lookup(TClock::time_point deadline) const {
    // getaddrinfo has no time limit of its own (a name server that does not answer holds it for
    // as long as the system's resolver settings say), so it runs on a thread of its own while this
    // one waits no longer than the deadline.
    const auto state = std::make_shared<TLookupState>();
    try {
        // The thread gets copies of Resolver, Host and the port as text, plus a share of the
        // state, so it uses nothing of this client after Lookup returns or throws.
        std::thread([state, resolver = Resolver, host = Host, service = std::to_string(Port)] {
            std::vector<TSocketAddress> found;
            // An empty Resolver reports EAI_FAIL, which surfaces through gai_strerror below.
            const int code = resolver ? resolver(host, service, found) : EAI_FAIL;
            {
                const std::lock_guard lock(state->Mutex);
                state->Code = code;
                state->Found = std::move(found);
                state->Finished = true;
            }
            state->Done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        // A thread that cannot be started turns into ETCPError, so callers see one exception type.
        throw ETCPError(std::string("cannot resolve ") + Host + ": " + e.what());
    }
    std::unique_lock lock(state->Mutex);
    for (;;) {
        // An answer that comes after the deadline is too late as well.
        const int left = RemainingMs(deadline);
        // The deadline is tested before Finished, so a result that arrives once no time is left is
        // still reported as a timeout.
        if (left == 0) {
            throw ETCPError(std::string("cannot resolve ") + Host + ": timed out");
        }
        if (state->Finished) {
            break;
        }
        // Waiting in slices re-reads Now regularly, so a test clock running faster than real time
        // ends the wait; spurious wakeups simply loop.
        state->Done.wait_for(lock, std::chrono::milliseconds(std::min(left, WaitSliceMs)));
    }
    if (state->Code != 0) {
        throw ETCPError(std::string("cannot resolve ") + Host + ": " + ::gai_strerror(state->Code));
    }
    // Moving out is possible because the thread wrote Found before setting Finished and touches it
    // no more.
    return std::move(state->Found);
}

// One non-blocking connect bounded by the deadline; the connected descriptor, or -1 with err set.
int TTCPClient::ConnectOne(const TSocketAddress& address, TClock::time_point deadline,
                           int& err) const {
    const auto* target = reinterpret_cast<const sockaddr*>(&address.Storage);
    // The socket takes the family of the address, so IPv4 and IPv6 entries from the resolver both
    // work.
    const int fd = ::socket(target->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // A non-blocking connect either completes at once or reports EINPROGRESS; any other errno is a
    // final failure for this address.
    if (::connect(fd, target, address.Length) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            ::close(fd);
            return -1;
        }
        for (;;) {
            // Every attempt shares the one deadline from Connect, so a slow first address shortens
            // the time left for the next.
            const int left = RemainingMs(deadline);
            if (left == 0) {
                err = ETIMEDOUT;
                ::close(fd);
                return -1;
            }
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, std::min(left, WaitSliceMs));
            // A slice that ends with nothing ready, or an EINTR, goes back to re-check the
            // deadline.
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready < 0) {
                err = errno;
                ::close(fd);
                return -1;
            }
            break;
        }
        // POLLOUT only says the connect has finished; SO_ERROR says how, for instance
        // ECONNREFUSED. Errors that poll reports as POLLERR also arrive here.
        int soError = 0;
        socklen_t soLength = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0 || soError != 0) {
            // errno is used only when getsockopt itself failed.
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
    // The caller owns the returned descriptor.
    return fd;
}

// Any previous connection is closed first. The deadline is fixed once, so with ConnectTimeoutMs at
// 10000 a lookup that takes 3000 leaves 7000 for all attempts.
void TTCPClient::Connect() {
    Abort();
    if (Host.empty()) {
        throw ETCPError("no host");
    }
    const TClock::time_point deadline = Now() + std::chrono::milliseconds(ConnectTimeoutMs);
    int err = 0;

    if (DigitsAndDots(Host)) {
        TSocketAddress address;
        sockaddr_in ipv4{};
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(static_cast<std::uint16_t>(Port));
        if (!ParseDottedDecimal(Host, ipv4.sin_addr)) {
            throw ETCPError("not an IPv4 address: " + Host);
        }
        // The IPv4 address is copied into the same storage-and-length form the resolver produces,
        // so ConnectOne handles both paths.
        std::memcpy(&address.Storage, &ipv4, sizeof ipv4);
        address.Length = sizeof ipv4;
        FSocket = ConnectOne(address, deadline, err);
        if (FSocket < 0) {
            throw ETCPError(ErrnoText("connect", err));
        }
        return;
    }

    const std::vector<TSocketAddress> found = Lookup(deadline);
    // ECONNREFUSED is the error left when the lookup found no usable address; otherwise err holds
    // the failure of the last attempt.
    err = ECONNREFUSED;
    for (const TSocketAddress& address : found) {
        FSocket = ConnectOne(address, deadline, err);
        if (FSocket >= 0) {
            return;
        }
        // Once the deadline is gone the remaining addresses are not tried.
        if (RemainingMs(deadline) == 0) {
            break;
        }
    }
    throw ETCPError(ErrnoText("connect", err));
}

// Not const: sending changes the connection, which the client holds as a socket handle.
// NOLINTNEXTLINE(readability-make-member-function-const)
void TTCPClient::Write(std::string_view bytes) {
    if (FSocket < 0) {
        throw ETCPError("not connected");
    }
    // The send timeout is set on every call, so a changed SendTimeoutMs applies; 2500 gives 2 s
    // and 500000 µs.
    timeval tv{};
    tv.tv_sec = SendTimeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>((SendTimeoutMs % 1000) * 1000);
    if (::setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        throw ETCPError(ErrnoText("setsockopt", errno));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send advances done and
        // the loop sends the rest.
        const ssize_t n = ::send(FSocket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // On a blocking socket an expired SO_SNDTIMEO shows up as EAGAIN or EWOULDBLOCK. The
            // socket stays open after any throw here.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                throw ETCPError("send timed out");
            }
            throw ETCPError(ErrnoText("send", errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

void TTCPClient::Disconnect() {
    if (FSocket < 0) {
        return;
    }
    const int fd = FSocket;
    // FSocket is cleared before anything can fail, so the client counts as disconnected even when
    // close throws, and a second call returns at once.
    FSocket = -1;
    // The sign never answers, but a close with unread input would send a reset that may discard
    // frames still in flight; so half-close, read what comes for a moment, then close.
    ::shutdown(fd, SHUT_WR);
    // The drain uses the real steady clock, not Now, so a test clock does not shorten it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    char sink[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Negative time left becomes 0, making poll return at once with nothing ready, which ends
        // the loop.
        const int ready = ::poll(&p, 1, left < 0 ? 0 : static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        // MSG_DONTWAIT keeps recv from blocking; each round discards up to 512 bytes.
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        // End of stream (0) or an error other than EINTR ends the drain.
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            break;
        }
    }
    // An EINTR from close is not reported as a failure.
    if (::close(fd) != 0 && errno != EINTR) {
        throw ETCPError(ErrnoText("close", errno));
    }
}

// No half-close or drain; used by the destructor and at the start of Connect.
void TTCPClient::Abort() noexcept {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

} // namespace lumatick
