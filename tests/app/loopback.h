// A listening socket on 127.0.0.1 (port 0) for tests, and a status sink that records texts.
#pragma once

#include "app/messagetable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace lumatick::test {

// Owns one listening TCP socket on a port the kernel picks; tests read Port() and then accept the
// connections made by the code they test.
class TLoopbackListener {
public:
    explicit TLoopbackListener(const char* address = "127.0.0.1") {
        // SOCK_CLOEXEC keeps the socket out of any child process a test starts.
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        // Port 0 asks the kernel for a free port, read back by getsockname below.
        a.sin_port = 0;
        // On a failed bind or listen, FFd is -1 so Ok() is false and Port() stays 0.
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FFd, 8) != 0) {
            ::close(FFd);
            FFd = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
        // The port comes back in network byte order.
        FPort = ntohs(a.sin_port);
    }
    ~TLoopbackListener() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    bool Ok() const { return FFd >= 0; }
    int Port() const { return FPort; }

    // The next connection, waiting at most timeoutMs; -1 when none came.
    int Accept(int timeoutMs = 5000) const {
        pollfd p{FFd, POLLIN, 0};
        // Returns -1 on a timeout or a poll error; accept4 itself may also return -1.
        if (::poll(&p, 1, timeoutMs) != 1) {
            return -1;
        }
        return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // Everything the peer sends until it closes, bounded in time; closes the connection.
    static std::string ReadAll(int fd, int timeoutMs = 5000) {
        std::string out;
        char buf[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The timeout restarts on each wait, so a peer that keeps sending can make the whole
            // read last longer than it.
            if (::poll(&p, 1, timeoutMs) != 1) {
                break;
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the peer closed and a negative value means an error; either one ends the
            // read.
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }

    // The bytes of the next connection, or "<no connection>".
    std::string NextConnectionBytes() const {
        const int fd = Accept();
        // The marker text makes a missing connection show up plainly in a failed comparison.
        return fd < 0 ? std::string("<no connection>") : ReadAll(fd);
    }

private:
    int FFd = -1;
    int FPort = 0;
};

// Records each status text with its panel number and counts pumps; TextsBeforeFirstPump stays -1
// until the first pump, then holds how many texts came before it.
class TRecordingStatus final : public TStatusSink {
public:
    std::vector<std::pair<int, std::string>> Texts;
    int Pumps = 0;
    int TextsBeforeFirstPump = -1;

    void ShowStatus(TStatusPanel panel, const std::string& text) override {
        Texts.emplace_back(static_cast<int>(panel), text);
    }
    void PumpMessages() override {
        if (Pumps++ == 0) {
            TextsBeforeFirstPump = static_cast<int>(Texts.size());
        }
    }
    // The most recent text from any panel, or empty when nothing was shown.
    std::string Last() const { return Texts.empty() ? std::string() : Texts.back().second; }
};

} // namespace lumatick::test
