// The sign's picture as plain data: message texts drawn by Qt's own text rendering at the
// panel's height and thresholded into LEDs, and the frame a scrolling panel shows at a moment.
// Each message enters at the right edge and leaves at the left; the next one follows, and the
// whole program repeats.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace signsim {

// A grid of LEDs, row by row; 1 is lit.
struct TLedImage {
    int Rows = 0;
    int Columns = 0;
    std::vector<std::uint8_t> Lit;

    TLedImage() = default;
    TLedImage(int rows, int columns);
    bool At(int row, int column) const;
    void Set(int row, int column, bool lit);
    int LitCount() const;
};

// The text as a strip of LEDs as high as the panel and as wide as the text's advance: the
// application font (bold), the largest pixel size whose line fits the rows, without
// antialiasing, a pixel at least half bright is lit.
TLedImage RenderText(const QString& text, int rows);

// How far the program has scrolled, in LEDs, after ms milliseconds at speed LEDs per second.
std::int64_t ScrollPosition(std::int64_t ms, double speed);

// The rows x columns panel after the program of strips has scrolled position LEDs. A strip
// w wide is on its way for w + columns LEDs: after its first d of them its left edge is at
// column columns - d, so it starts just beyond the right edge and ends just past the left one.
TLedImage FrameAt(const std::vector<TLedImage>& program, int rows, int columns,
                  std::int64_t position);

// The whole road from the texts to the lit LEDs of a rows x columns panel after ms milliseconds.
TLedImage LitLeds(const QStringList& texts, int rows, int columns, double speed, std::int64_t ms);

} // namespace signsim
