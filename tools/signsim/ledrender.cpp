// Glyph strips from Qt's text rendering, and the scrolling frame over them.
#include "tools/signsim/ledrender.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace signsim {
namespace {

// Texts are drawn a piece at a time so that a long message (a frame may carry 64 KiB) never
// needs one huge image; a piece boundary loses only the kerning between two letters.
constexpr qsizetype kPiece = 256;

QFont PanelFont(int rows) {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    for (int size = rows; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= rows) {
            return font;
        }
    }
    font.setPixelSize(1);
    return font;
}

std::size_t Index(int row, int column, int columns) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column);
}

} // namespace

TLedImage::TLedImage(int rows, int columns)
    : Rows(rows), Columns(columns), Lit(Index(rows, 0, columns), 0) {}

bool TLedImage::At(int row, int column) const {
    return Lit[Index(row, column, Columns)] != 0;
}

void TLedImage::Set(int row, int column, bool lit) {
    Lit[Index(row, column, Columns)] = lit ? 1 : 0;
}

int TLedImage::LitCount() const {
    return static_cast<int>(std::count(Lit.begin(), Lit.end(), std::uint8_t{1}));
}

TLedImage RenderText(const QString& text, int rows) {
    const QFont font = PanelFont(rows);
    const QFontMetrics metrics(font);
    // Each piece drawn, and how far it advances (its columns in the strip).
    std::vector<std::pair<QImage, int>> pieces;
    int width = 0;
    for (qsizetype at = 0; at < text.size(); at += kPiece) {
        const QString piece = text.mid(at, kPiece);
        const int advance = metrics.horizontalAdvance(piece);
        QImage image(std::max(1, advance), rows, QImage::Format_Grayscale8);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The line is centred in the rows: what the font's height leaves over goes half above.
        painter.drawText(0, (rows - metrics.height()) / 2 + metrics.ascent(), piece);
        painter.end();
        width += advance;
        pieces.emplace_back(std::move(image), advance);
    }
    TLedImage strip(rows, width);
    int left = 0;
    for (const auto& [image, columns] : pieces) {
        for (int row = 0; row < rows; ++row) {
            const uchar* line = image.constScanLine(row);
            for (int column = 0; column < columns; ++column) {
                strip.Set(row, left + column, line[column] >= 128);
            }
        }
        left += columns;
    }
    return strip;
}

std::int64_t ScrollPosition(std::int64_t ms, double speed) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(ms) * speed / 1000.0));
}

TLedImage FrameAt(const std::vector<TLedImage>& program, int rows, int columns,
                  std::int64_t position) {
    TLedImage frame(rows, columns);
    std::int64_t cycle = 0;
    for (const TLedImage& strip : program) {
        cycle += strip.Columns + columns;
    }
    if (cycle == 0 || position < 0) {
        return frame;
    }
    std::int64_t into = position % cycle;
    for (const TLedImage& strip : program) {
        const std::int64_t way = strip.Columns + columns;
        if (into >= way) {
            into -= way;
            continue;
        }
        // Panel column c shows strip column c - (columns - into).
        const auto shift = static_cast<int>(into) - columns;
        const int first = std::max(0, -shift);
        const int last = std::min(columns, strip.Columns - shift);
        for (int row = 0; row < std::min(rows, strip.Rows); ++row) {
            for (int column = first; column < last; ++column) {
                frame.Set(row, column, strip.At(row, column + shift));
            }
        }
        break;
    }
    return frame;
}

TLedImage LitLeds(const QStringList& texts, int rows, int columns, double speed, std::int64_t ms) {
    std::vector<TLedImage> program;
    for (const QString& text : texts) {
        program.push_back(RenderText(text, rows));
    }
    return FrameAt(program, rows, columns, ScrollPosition(ms, speed));
}

} // namespace signsim
