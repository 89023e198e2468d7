// signsim: a stand-in for the LED sign. Listens on a TCP address, takes connections one after
// another, and prints one line per message frame it receives; with --window it also shows the
// sign itself, a dot-matrix LED panel scrolling the messages.
//
//   signsim [--hex] [--max-connections N] [--window [--size ROWSxCOLUMNS] [--speed LEDS]]
//           [ADDRESS]
//
// ADDRESS is HOST:PORT, [IPv6]:PORT or HOST (port 2323); the default is 127.0.0.1:2323. Port 0
// picks a free port; the first line says which. Output lines:
//   listening on 127.0.0.1:2323
//   connection 1 from 127.0.0.1:40000
//   001 HELLO                      (number and text; text from Windows-1252 to UTF-8)
//   frame 04 07 30 30 31 0A ...    (with --hex, after each message)
//   garbage (reason): 3 bytes: 41 42 43
//   connection 1 closed: 1 messages
// Every line is flushed at once. SIGINT and SIGTERM end it cleanly. The window's panel is 16 x 96
// LEDs unless --size says otherwise and scrolls 32 LEDs a second unless --speed does; the
// lines stay the same with or without it, and without it no display is needed. Closing the window
// ends signsim; after --max-connections the window stays, showing the last program, until closed.
#include "tools/signsim/server.h"

#ifdef SIGNSIM_WINDOW
#include "tools/signsim/signwindow.h"

#include <QApplication>
#include <thread>
#endif

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<bool> g_stop = false;

void OnSignal(int /*unused*/) {
    g_stop = true;
}

int Usage() {
    std::fputs("usage: signsim [--hex] [--max-connections N] [--window [--size ROWSxCOLUMNS] "
               "[--speed LEDS]] [HOST:PORT | [IPv6]:PORT | HOST]\n",
               stderr);
    return 2;
}

struct TOptions {
    bool Hex = false;
    long MaxConnections = 0;
    std::string Address = "127.0.0.1:2323";
    bool Window = false;
    int Rows = 16;
    int Columns = 96;
    double Speed = 32;
};

// ROWSxCOLUMNS, each 1 to 1024.
bool ParseSize(const std::string& text, int& rows, int& columns) {
    char* end = nullptr;
    const long r = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != 'x') {
        return false;
    }
    const char* second = end + 1;
    const long c = std::strtol(second, &end, 10);
    if (end == second || *end != '\0' || r < 1 || r > 1024 || c < 1 || c > 1024) {
        return false;
    }
    rows = static_cast<int>(r);
    columns = static_cast<int>(c);
    return true;
}

bool ParseSpeed(const std::string& text, double& speed) {
    char* end = nullptr;
    speed = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && speed > 0 && speed <= 10000;
}

#ifdef SIGNSIM_WINDOW
// The server runs on its own thread, exactly as without a window, and queues what it sees to
// the window; closing the window stops it, and a stop signal closes the window.
int RunWindow(int& argc, char** argv, signsim::TSignServer& server, const TOptions& options) {
    QApplication app(argc, argv);
    signsim::TSignWindow window(options.Rows, options.Columns, options.Speed,
                                QString::fromStdString(server.Address()));
    window.show();
    const signsim::TServerEvents events = window.ServerEvents();
    std::thread serving([&] {
        server.Run(g_stop, options.MaxConnections, options.Hex, events);
        if (g_stop) {
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    const int rc = QApplication::exec();
    g_stop = true;
    serving.join();
    return rc;
}
#endif

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hex") {
            options.Hex = true;
        } else if (arg == "--max-connections" && i + 1 < argc) {
            options.MaxConnections = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--window") {
            options.Window = true;
        } else if (arg == "--size" && i + 1 < argc) {
            if (!ParseSize(argv[++i], options.Rows, options.Columns)) {
                return Usage();
            }
        } else if (arg == "--speed" && i + 1 < argc) {
            if (!ParseSpeed(argv[++i], options.Speed)) {
                return Usage();
            }
        } else if (!arg.empty() && arg[0] != '-') {
            options.Address = arg;
        } else {
            return Usage(); // --help, -h and any option not known
        }
    }
    std::string host;
    std::string port;
    if (!signsim::SplitAddress(options.Address, host, port)) {
        return Usage();
    }
#ifndef SIGNSIM_WINDOW
    if (options.Window) {
        std::fputs("signsim: built without Qt, so there is no --window\n", stderr);
        return 2;
    }
#endif

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    signsim::TSignServer server;
    if (!server.Listen(host, port)) {
        return 1;
    }
#ifdef SIGNSIM_WINDOW
    if (options.Window) {
        return RunWindow(argc, argv, server, options);
    }
#endif
    server.Run(g_stop, options.MaxConnections, options.Hex, {});
    return 0;
}
