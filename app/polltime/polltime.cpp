// polltime: times the window's poll on workbook files without a window. For each file it runs the
// poll exactly as a "Poll Now" click does (open afresh, read every sheet into the message table)
// and prints how long the window's thread was held: the whole poll, and the longest stretch
// between two status calls (the window repaints only at those). The status texts are printed too,
// so that a poll that never reports or never returns shows.
//
// usage: polltime FILE...
#include "app/conversions.h"
#include "app/messagetable.h"
#include "app/poll.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Records the status texts and the time of every call into the window.
class TTimedStatus final : public lumatick::TStatusSink {
public:
    explicit TTimedStatus(TClock::time_point start) : FLast(start) {}

    void ShowStatus(lumatick::TStatusPanel /*panel*/, const std::string& text) override {
        Mark();
        FTexts.push_back(text);
    }
    void PumpMessages() override {
        Mark();
        ++FPumps;
    }

    double LongestGapSeconds() const { return FLongest; }
    const std::vector<std::string>& Texts() const { return FTexts; }
    int Pumps() const { return FPumps; }

private:
    void Mark() {
        const TClock::time_point now = TClock::now();
        FLongest = std::max(FLongest, std::chrono::duration<double>(now - FLast).count());
        FLast = now;
    }

    TClock::time_point FLast;
    double FLongest = 0;
    std::vector<std::string> FTexts;
    int FPumps = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: polltime FILE...\n");
        return 2;
    }
    const lumatick::TLocaleInfo locale;
    locale.ApplyToLibrary();
    for (int i = 1; i < argc; ++i) {
        lumatick::TMessageTable table;
        lumatick::TScheduleState state;
        const TClock::time_point start = TClock::now();
        TTimedStatus status(start);
        lumatick::PollMessages(argv[i], locale, table, state, status);
        const double total = std::chrono::duration<double>(TClock::now() - start).count();
        std::string texts;
        for (const std::string& t : status.Texts()) {
            texts += (texts.empty() ? "" : " | ") + t;
        }
        std::printf("%s\t%.3f s\tlongest stretch %.3f s\t%d pump(s)\t%d sheet(s)\t%s\n", argv[i],
                    total, status.LongestGapSeconds(), status.Pumps(), state.SheetCount,
                    texts.c_str());
    }
    return 0;
}
