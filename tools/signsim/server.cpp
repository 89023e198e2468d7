// The sign emulator's server loop: one connection at a time, polled so that a stop request is
// seen within a quarter of a second even while a peer sends nothing.
#include "tools/signsim/server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace signsim {
namespace {

// With OnLine set, the line goes only to the callback and stdout stays untouched; otherwise it is
// printed and flushed at once, so each line appears as it happens.
void Line(const TServerEvents& events, const std::string& text) {
    if (events.OnLine) {
        events.OnLine(text);
        return;
    }
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Host and service come back as numbers only, so no name lookup can hold up the loop. IPv6 hosts
// get brackets, as in [::1]:2323, and any failure yields "?".
std::string Describe(const sockaddr_storage& address) {
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host,
                      sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    const bool v6 = address.ss_family == AF_INET6;
    return v6 ? std::string("[") + host + "]:" + port : std::string(host) + ":" + port;
}

// Waits until fd is readable or stop turns true; false on stop.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
    // Each round polls for at most 250 ms, so stop is looked at four times a second. A timeout
    // just loops, EINTR is retried, and any other poll error answers false, which callers treat
    // like stop.
    for (;;) {
        if (stop) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 250);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

} // namespace

// The port stays 2323 unless the text carries one. A text with several colons and no brackets is
// all host: "::1" gives host ::1 and port 2323, and "box:8080" gives box and 8080. "box:" and
// "[::1]x" are refused.
bool SplitAddress(const std::string& text, std::string& host, std::string& port) {
    port = "2323";
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                return false;
            }
            port = text.substr(close + 2);
        }
    } else if (const auto colon = text.rfind(':');
               colon != std::string::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    } else {
        host = text;
    }
    return !host.empty() && !port.empty();
}

TSignServer::~TSignServer() {
    if (FListener >= 0) {
        ::close(FListener);
    }
}

// AI_NUMERICSERV makes a service name such as "http" fail to resolve, so only port numbers are
// taken. Each resolved address is tried in turn until one binds and listens, with a line on stderr
// for each one that fails.
bool TSignServer::Listen(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        std::fprintf(stderr, "signsim: cannot resolve %s: %s\n", host.c_str(), gai_strerror(rc));
        return false;
    }
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
            std::fprintf(stderr, "signsim: cannot listen on %s:%s: %s\n", host.c_str(),
                         port.c_str(), std::strerror(errno));
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    FListener = fd;
    return fd >= 0;
}

std::string TSignServer::Address() const {
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    return Describe(bound);
}

void TSignServer::Serve(int client, int number, bool hex, const std::atomic<bool>& stop,
                        const TServerEvents& events) {
    TFrameDecoder decoder;
    int messages = 0;
    // Counts frames for the closing line and for OnClosed; the printed line comes before the
    // window's callback.
    decoder.OnFrame = [&](const TFrame& frame) {
        ++messages;
        Line(events, frame.Number + " " + PrintableText(frame.Text));
        if (hex) {
            Line(events, "frame " + HexBytes(frame.Bytes));
        }
        if (events.OnFrame) {
            events.OnFrame(number, frame);
        }
    };
    decoder.OnGarbage = [&](std::string_view reason, std::string_view bytes) {
        // At most the first 64 bytes are shown in hex. For example, 100 skipped bytes print as
        // "100 bytes: " followed by 64 hex pairs and " ...".
        Line(events, "garbage (" + std::string(reason) + "): " + std::to_string(bytes.size()) +
                         " bytes: " + HexBytes(bytes.substr(0, 64)) +
                         (bytes.size() > 64 ? " ..." : ""));
        if (events.OnGarbage) {
            events.OnGarbage(number, bytes.size());
        }
    };
    char buffer[4096];
    while (WaitReadable(client, stop)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the peer closed, and a negative result other than EINTR is an error; both end
        // the connection.
        if (n <= 0) {
            break;
        }
        decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // Reached on every way out of the loop (peer closed, read error or stop), so the decoder
    // always hears the end before the closing line is printed.
    decoder.Finish();
    Line(events, "connection " + std::to_string(number) + " closed: " + std::to_string(messages) +
                     " messages");
    if (events.OnClosed) {
        events.OnClosed(number, messages);
    }
}

void TSignServer::Run(const std::atomic<bool>& stop, long maxConnections, bool hex,
                      const TServerEvents& events) {
    Line(events, "listening on " + Address());
    int number = 0;
    // Connections are served one at a time: while Serve runs, new ones wait in the listen backlog.
    while (WaitReadable(FListener, stop)) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int client =
            ::accept4(FListener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        // A failed accept is skipped without taking a number.
        if (client < 0) {
            continue;
        }
        ++number;
        const std::string from = Describe(peer);
        Line(events, "connection " + std::to_string(number) + " from " + from);
        if (events.OnConnection) {
            events.OnConnection(number, from);
        }
        Serve(client, number, hex, stop, events);
        ::close(client);
        // Checked after each connection ends, so with maxConnections 3 the loop leaves once the
        // third has closed; 0 or less never stops it.
        if (maxConnections > 0 && number >= maxConnections) {
            break;
        }
    }
}

} // namespace signsim
