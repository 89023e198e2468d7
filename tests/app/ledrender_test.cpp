// The sign emulator's picture as data: text strips from the font, and the scrolling frame at a
// moment, one message after another, the whole program repeating.
#include "tools/signsim/ledrender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using signsim::FrameAt;
using signsim::LitLeds;
using signsim::RenderText;
using signsim::TLedImage;

// Rows of '#' (lit) and '.' (dark).
TLedImage Leds(const std::vector<std::string>& rows) {
    TLedImage image(static_cast<int>(rows.size()),
                    rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    for (int r = 0; r < image.Rows; ++r) {
        for (int c = 0; c < image.Columns; ++c) {
            image.Set(r, c, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#');
        }
    }
    return image;
}

std::vector<std::string> Picture(const TLedImage& image) {
    std::vector<std::string> rows;
    for (int r = 0; r < image.Rows; ++r) {
        std::string row;
        for (int c = 0; c < image.Columns; ++c) {
            row += image.At(r, c) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// The columns that hold a lit LED, as a bit per column.
std::vector<bool> LitColumns(const TLedImage& image) {
    std::vector<bool> lit(static_cast<std::size_t>(image.Columns), false);
    for (int r = 0; r < image.Rows; ++r) {
        for (int c = 0; c < image.Columns; ++c) {
            if (image.At(r, c)) {
                lit[static_cast<std::size_t>(c)] = true;
            }
        }
    }
    return lit;
}

TEST(LedRender, ProgramScrollsInFromTheRightAndOutAtTheLeftInOrder) {
    // Two small strips on a 5-column panel: A is on its way for 3 + 5 positions, B for 2 + 5,
    // so the program repeats every 15.
    const TLedImage a = Leds({"#.#", ".##"});
    const TLedImage b = Leds({"##", "#."});
    struct Case {
        const char* what;
        std::vector<TLedImage> program;
        std::int64_t position;
        std::vector<std::string> frame;
    } const cases[] = {
        {"no messages", {}, 7, {".....", "....."}},
        {"A not yet in", {a}, 0, {".....", "....."}},
        {"A's first column at the right edge", {a}, 1, {"....#", "....."}},
        {"A whole at the right edge", {a}, 3, {"..#.#", "...##"}},
        {"A at the left edge", {a}, 5, {"#.#..", ".##.."}},
        {"A's last column at the left edge", {a}, 7, {"#....", "#...."}},
        {"A gone after its width plus the panel's", {a}, 8, {".....", "....."}},
        {"A alone repeats", {a}, 9, {"....#", "....."}},
        {"A alone, many rounds later", {a}, 8 * 1000 + 3, {"..#.#", "...##"}},
        {"B starts after A left", {a, b}, 8, {".....", "....."}},
        {"B's first column", {a, b}, 9, {"....#", "....#"}},
        {"B at the left edge", {a, b}, 13, {"##...", "#...."}},
        {"A again after B", {a, b}, 15, {".....", "....."}},
        {"A's first column again", {a, b}, 16, {"....#", "....."}},
        {"B again", {a, b}, 15 + 9, {"....#", "....#"}},
        {"an empty message is a dark pause as wide as the panel",
         {a, TLedImage(2, 0), b},
         8 + 5 + 1,
         {"....#", "....#"}},
        {"before the start", {a}, -1, {".....", "....."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Picture(FrameAt(c.program, 2, 5, c.position)), c.frame);
    }
}

TEST(LedRender, ScrollPositionIsWholeLedsAtTheSpeed) {
    struct Case {
        std::int64_t ms;
        double speed;
        std::int64_t position;
    } const cases[] = {
        {0, 32, 0},
        {31, 32, 0},
        {32, 32, 1},
        {1000, 32, 32},
        {3000, 32, 96},
        {999, 1, 0},
        {86400000, 32, 2764800},
        {5, 1000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms at " + std::to_string(c.speed));
        EXPECT_EQ(signsim::ScrollPosition(c.ms, c.speed), c.position);
    }
}

TEST(LedRender, TextStripsComeFromTheFontAtThePanelsHeight) {
    const TLedImage h = RenderText(QStringLiteral("H"), 16);
    ASSERT_EQ(h.Rows, 16);
    ASSERT_GT(h.Columns, 2);
    EXPECT_GT(h.LitCount(), 16); // two uprights and a bar
    struct Case {
        const char* what;
        QString text;
        int rows;
        bool lit;
    } const cases[] = {
        {"empty", QString(), 16, false},
        {"a space", QStringLiteral(" "), 16, false},
        {"letters", QStringLiteral("Welcome"), 16, true},
        {"Windows-1252 letters", QStringLiteral("Caf\u00E9 \u20AC2"), 16, true},
        {"a short panel", QStringLiteral("Hi"), 7, true},
        {"a tall panel", QStringLiteral("Hi"), 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TLedImage strip = RenderText(c.text, c.rows);
        EXPECT_EQ(strip.Rows, c.rows);
        EXPECT_EQ(strip.LitCount() > 0, c.lit);
        EXPECT_EQ(strip.Columns == 0, c.text.isEmpty());
    }
    // A text far longer than one drawing piece keeps every letter: 600 H side by side.
    const TLedImage many = RenderText(QString(600, u'H'), 16);
    EXPECT_EQ(many.LitCount(), 600 * h.LitCount());
    EXPECT_GE(many.Columns, 600 * (h.Columns - 1));
    EXPECT_LE(many.Columns, 600 * (h.Columns + 1));
}

TEST(LedRender, TextEntersFromTheRightLeavesAtTheLeftAndTheProgramRepeats) {
    // 1000 LEDs a second: position p is at p milliseconds.
    constexpr int kRows = 16;
    constexpr int kColumns = 96;
    const auto at = [](const QStringList& texts, std::int64_t p) {
        return LitLeds(texts, kRows, kColumns, 1000, p);
    };
    const QStringList one{QStringLiteral("HELLO")};
    const int width = RenderText(one[0], kRows).Columns;
    const int lit = RenderText(one[0], kRows).LitCount();
    ASSERT_GT(width, 10);
    ASSERT_LT(width, kColumns);

    EXPECT_EQ(at({}, 500).LitCount(), 0);
    EXPECT_EQ(at({QString()}, 50).LitCount(), 0);
    EXPECT_EQ(at(one, 0).LitCount(), 0);
    // Entering: only the rightmost p columns can be lit.
    for (int p : {1, 3, 8, width}) {
        SCOPED_TRACE(p);
        const std::vector<bool> columns = LitColumns(at(one, p));
        for (int c = 0; c < kColumns - p; ++c) {
            EXPECT_FALSE(columns[static_cast<std::size_t>(c)]) << "column " << c;
        }
    }
    // Whole on the panel from width to the panel's width.
    EXPECT_EQ(at(one, width).LitCount(), lit);
    EXPECT_EQ(at(one, kColumns).LitCount(), lit);
    // Leaving: only the leftmost columns, then nothing once it has gone its width plus the
    // panel's; then it comes again.
    EXPECT_LT(at(one, kColumns + width / 2).LitCount(), lit);
    EXPECT_GT(at(one, kColumns + width / 2).LitCount(), 0);
    EXPECT_EQ(at(one, kColumns + width).LitCount(), 0);
    EXPECT_EQ(Picture(at(one, kColumns + width + 5)), Picture(at(one, 5)));

    // Two messages: the first, then the second, then the first again.
    const QStringList two{QStringLiteral("I"), QStringLiteral("WWW")};
    const int first = RenderText(two[0], kRows).Columns + kColumns;
    const int second = RenderText(two[1], kRows).Columns + kColumns;
    EXPECT_EQ(Picture(at(two, kColumns)), Picture(at({two[0]}, kColumns)));
    EXPECT_EQ(Picture(at(two, first + kColumns)), Picture(at({two[1]}, kColumns)));
    EXPECT_EQ(Picture(at(two, first + second + kColumns)), Picture(at({two[0]}, kColumns)));
    EXPECT_NE(Picture(at({two[0]}, kColumns)), Picture(at({two[1]}, kColumns)));
}

} // namespace
