// signsim: a stand-in for the LED sign. Listens on a TCP address, takes connections one after
// another, and prints one line per message frame it receives.
//
//   signsim [--hex] [--max-connections N] [ADDRESS]
//
// ADDRESS is HOST:PORT, [IPv6]:PORT or HOST (port 2323); the default is 127.0.0.1:2323. Port 0
// picks a free port; the first line says which. Output lines:
//   listening on 127.0.0.1:2323
//   connection 1 from 127.0.0.1:40000
//   001 HELLO                      (number and text; text from Windows-1252 to UTF-8)
//   frame 04 07 30 30 31 0A ...    (with --hex, after each message)
//   garbage (reason): 3 bytes: 41 42 43
//   connection 1 closed: 1 messages
// Every line is flushed at once. SIGINT and SIGTERM end it cleanly.
#include "tools/signsim/framedecoder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

void Line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Usage() {
    std::fputs("usage: signsim [--hex] [--max-connections N] [HOST:PORT | [IPv6]:PORT | HOST]\n",
               stderr);
    return 2;
}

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

int Listen(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        std::fprintf(stderr, "signsim: cannot resolve %s: %s\n", host.c_str(), gai_strerror(rc));
        return -1;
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
    return fd;
}

// Waits until fd is readable or a stop signal arrives; false on stop.
bool WaitReadable(int fd) {
    for (;;) {
        if (g_stop) {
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

void Serve(int client, int number, bool hex) {
    signsim::TFrameDecoder decoder;
    int messages = 0;
    decoder.OnFrame = [&](const signsim::TFrame& frame) {
        ++messages;
        Line(frame.Number + " " + signsim::PrintableText(frame.Text));
        if (hex) {
            Line("frame " + signsim::HexBytes(frame.Bytes));
        }
    };
    decoder.OnGarbage = [](std::string_view reason, std::string_view bytes) {
        Line("garbage (" + std::string(reason) + "): " + std::to_string(bytes.size()) + " bytes: " +
             signsim::HexBytes(bytes.substr(0, 64)) + (bytes.size() > 64 ? " ..." : ""));
    };
    char buffer[4096];
    while (WaitReadable(client)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    decoder.Finish();
    Line("connection " + std::to_string(number) + " closed: " + std::to_string(messages) +
         " messages");
}

} // namespace

int main(int argc, char** argv) {
    bool hex = false;
    long maxConnections = 0;
    std::string address = "127.0.0.1:2323";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hex") {
            hex = true;
        } else if (arg == "--max-connections" && i + 1 < argc) {
            maxConnections = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--help" || arg == "-h") {
            return Usage();
        } else if (!arg.empty() && arg[0] != '-') {
            address = arg;
        } else {
            return Usage();
        }
    }
    std::string host;
    std::string port;
    if (!SplitAddress(address, host, port)) {
        return Usage();
    }

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = Listen(host, port);
    if (listener < 0) {
        return 1;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    Line("listening on " + Describe(bound));

    int number = 0;
    while (WaitReadable(listener)) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int client =
            ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++number;
        Line("connection " + std::to_string(number) + " from " + Describe(peer));
        Serve(client, number, hex);
        ::close(client);
        if (maxConnections > 0 && number >= maxConnections) {
            break;
        }
    }
    ::close(listener);
    return 0;
}
