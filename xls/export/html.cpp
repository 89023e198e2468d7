// The HTML export: the document's head with one CSS class per cell format in use, then a table per
// sheet over its used area, written in chunks to a file (beside it first, then renamed) or a text.
#include "xls/export/html.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/export/html_style.h"
#include "xls/export/html_text.h"
#include "xls/model/workbook.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

namespace xls {

namespace {

// The document goes out in pieces of about this size, so a big sheet never sits whole in memory.
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr int kDefaultXF = 15;

// A column's width in pixels. Stored widths count 1/256 of the width of the digit "0" in the
// default font, padding included; in 10-point Arial at 96 dots per inch that digit is 7 pixels.
int ColumnPixels(int width) {
    return (width * 7 + 128) / 256;
}

void AppendInt(std::string& out, long long value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

// Twips (1/20 point) as points.
void AppendPoints(std::string& out, int twips) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, twips / 20.0);
    out.append(buffer, ec == std::errc() ? end : buffer);
    out += "pt";
}

int NormalXF(int xf) {
    return xf == 0 ? kDefaultXF : xf;
}

// Link targets a document may carry: web, mail and file addresses, and relative ones. Any other
// scheme (javascript:, data:, ...) would run or embed something when clicked, so such a link
// keeps its text and loses its target.
bool SafeTarget(std::u16string_view target) {
    const std::size_t colon = target.find(u':');
    if (colon == std::u16string_view::npos || colon <= 1) {
        return true; // relative, or a drive letter
    }
    const std::size_t stop = target.find_first_of(u"/?#");
    if (stop != std::u16string_view::npos && stop < colon) {
        return true; // the colon belongs to a path
    }
    std::string scheme;
    for (const char16_t c : target.substr(0, colon)) {
        scheme += c < 0x80 ? static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c) : '?';
    }
    static constexpr std::string_view kSafe[] = {"http", "https", "ftp", "mailto", "file", "news"};
    return std::find(std::begin(kSafe), std::end(kSafe), scheme) != std::end(kSafe);
}

// A drive path ("C:\dir\file.xls") as a file URL; other targets as they are.
std::u16string LinkTarget(std::u16string_view address) {
    if (address.size() >= 3 && address[1] == u':' && (address[2] == u'\\' || address[2] == u'/') &&
        ((address[0] >= u'A' && address[0] <= u'Z') ||
         (address[0] >= u'a' && address[0] <= u'z'))) {
        std::u16string url = u"file:///";
        url += address;
        std::replace(url.begin(), url.end(), u'\\', u'/');
        return url;
    }
    return std::u16string(address);
}

// The sheet a location inside the workbook names ("Sheet2!A1", "'Q1 sales'!B3"), or empty.
std::u16string LocationSheet(std::u16string_view location) {
    const std::size_t bang = location.rfind(u'!');
    if (bang == std::u16string_view::npos) {
        return {};
    }
    std::u16string_view name = location.substr(0, bang);
    if (name.size() >= 2 && name.front() == u'\'' && name.back() == u'\'') {
        name = name.substr(1, name.size() - 2);
        std::u16string unquoted;
        for (std::size_t i = 0; i < name.size(); ++i) {
            unquoted += name[i];
            if (name[i] == u'\'' && i + 1 < name.size() && name[i + 1] == u'\'') {
                ++i;
            }
        }
        return unquoted;
    }
    return std::u16string(name);
}

// A merged area as the table shows it: the cell at its first visible row and column spans the
// visible rows and columns of the area and shows its master's value and format.
struct TAnchor {
    int RowSpan = 1;
    int ColSpan = 1;
    int MasterRow = 0;
    int MasterCol = 0;
};

struct TLink {
    TXLSArea Area;
    std::string Href; // escaped for an attribute
};

// What the walk over a sheet's table knows: the used area, its visible rows and columns, and
// what the merged areas and links make of it.
struct TSheetPlan {
    TXLSArea Used{};
    bool Empty = true;
    std::vector<int> Rows; // visible rows of the used area, ascending
    std::vector<int> Cols; // visible columns of the used area, ascending
    // Positions of the used area that a merged area covers (row-major over the used area); empty
    // when the sheet has no merged areas.
    std::vector<bool> Covered;
    std::unordered_map<std::uint32_t, TAnchor> Anchors; // row << 8 | column
    std::vector<TLink> Links;                           // in the sheet's order

    // Index of a position of the used area in Covered.
    std::size_t Index(int row, int col) const {
        const auto width =
            static_cast<std::size_t>(Used.LastCol) - static_cast<std::size_t>(Used.FirstCol) + 1;
        return (static_cast<std::size_t>(row) - static_cast<std::size_t>(Used.FirstRow)) * width +
               static_cast<std::size_t>(col) - static_cast<std::size_t>(Used.FirstCol);
    }
    bool IsCovered(int row, int col) const { return !Covered.empty() && Covered[Index(row, col)]; }
};

std::uint32_t PositionKey(int row, int col) {
    return static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col);
}

// One position of a sheet's table as the walk hands it over.
struct TPosition {
    int Row = 0;
    int Col = 0;
    const TXLSCellRef* Cell = nullptr; // the cell shown: the master's for a merged area
    const TAnchor* Anchor = nullptr;
    int XF = kDefaultXF;
    bool LastInRow = false;
};

// Which link reaches each position of a table, found row by row. Each column of the used area has
// a stack of the links that reach it: a link is pushed on the stacks of its columns at the first
// visible row it reaches, and a link that has ended is dropped from a stack when it comes to the
// top. So a sheet costs at most (links x columns) steps, however its links overlap; testing every
// link at every cell would cost (links x cells), which a file with many links over the whole sheet
// turns into hours. Where links overlap, the one that starts last wins, and of those that start
// on the same row the first in the sheet's list.
class TLinkTracker {
public:
    TLinkTracker(const std::vector<TLink>& links, const TXLSArea& used)
        : FLinks(links), FUsed(used),
          FStacks(static_cast<std::size_t>(used.LastCol - used.FirstCol + 1)) {
        for (std::uint32_t i = 0; i < links.size(); ++i) {
            FStarts.push_back(i);
        }
        // By first row; on one row the later ones first, so the first of the list ends on top.
        std::stable_sort(FStarts.begin(), FStarts.end(), [&](std::uint32_t a, std::uint32_t b) {
            return links[a].Area.FirstRow != links[b].Area.FirstRow
                       ? links[a].Area.FirstRow < links[b].Area.FirstRow
                       : a > b;
        });
    }

    // Rows come in ascending order.
    void StartRow(int row) {
        for (; FNext < FStarts.size() && FLinks[FStarts[FNext]].Area.FirstRow <= row; ++FNext) {
            const TXLSArea& area = FLinks[FStarts[FNext]].Area;
            if (area.LastRow < row) {
                continue; // reaches hidden rows only
            }
            const int first = std::max(area.FirstCol, FUsed.FirstCol);
            const int last = std::min(area.LastCol, FUsed.LastCol);
            for (int col = first; col <= last; ++col) {
                FStacks[static_cast<std::size_t>(col - FUsed.FirstCol)].push_back(FStarts[FNext]);
            }
        }
    }

    // The link that reaches (row, col) of the current row, or none.
    const TLink* At(int row, int col) {
        std::vector<std::uint32_t>& stack = FStacks[static_cast<std::size_t>(col - FUsed.FirstCol)];
        while (!stack.empty() && FLinks[stack.back()].Area.LastRow < row) {
            stack.pop_back();
        }
        return stack.empty() ? nullptr : &FLinks[stack.back()];
    }

private:
    const std::vector<TLink>& FLinks;
    TXLSArea FUsed;
    std::vector<std::vector<std::uint32_t>> FStacks;
    std::vector<std::uint32_t> FStarts;
    std::size_t FNext = 0;
};

class THtmlWriter {
public:
    using TSink = std::function<bool(std::string_view)>;

    THtmlWriter(TXLSWorkbook& book, TSink sink) : FBook(book), FSink(std::move(sink)) {}

    // The whole document; false when the sink refused a piece.
    bool Write() {
        TXLSWorkSheets& sheets = FBook.WorkSheets();
        // Pass one finds the formats in use, which the head's style sheet lists.
        for (int position = 1; position <= sheets.Count(); ++position) {
            IXLSWorksheet& sheet = *sheets.SheetAt(position);
            const TSheetPlan plan = MakePlan(sheet);
            Walk(
                sheet, plan, [&](const TPosition& at) { UseXF(at.XF); }, [](int) {}, [] {});
        }
        WriteHead();
        for (int position = 1; position <= sheets.Count() && !FFailed; ++position) {
            WriteSheet(*sheets.SheetAt(position));
        }
        FOut += "</body>\n</html>\n";
        return Flush();
    }

private:
    bool Flush() {
        if (!FFailed && !FOut.empty()) {
            FFailed = !FSink(FOut);
        }
        FOut.clear();
        return !FFailed;
    }

    const THtmlCellStyle& StyleOf(int xf) {
        auto found = FStyles.find(xf);
        if (found == FStyles.end()) {
            found = FStyles.emplace(xf, CellStyle(FBook.XFList(), FBook.Palette(), xf)).first;
        }
        return found->second;
    }

    void UseXF(int xf) {
        if (xf != kDefaultXF && FUsed.emplace(xf, true).second) {
            FUsedOrder.push_back(xf);
        }
    }

    TSheetPlan MakePlan(IXLSWorksheet& sheet) {
        TSheetPlan plan;
        const TXLSCellHeap& heap = sheet.CellHeap();
        if (heap.CellCount() == 0) {
            return plan;
        }
        plan.Used = heap.UsedArea();
        const TXLSArea& used = plan.Used;
        for (int row = used.FirstRow; row <= used.LastRow; ++row) {
            // A row of no height is as hidden as one marked so.
            if (!sheet.Rows().RowHidden(row) && RowTwips(sheet, row) > 0) {
                plan.Rows.push_back(row);
            }
        }
        for (int col = used.FirstCol; col <= used.LastCol; ++col) {
            if (!ColumnHidden(sheet, col)) {
                plan.Cols.push_back(col);
            }
        }
        plan.Empty = plan.Rows.empty() || plan.Cols.empty();
        if (plan.Empty) {
            return plan;
        }
        const std::vector<TXLSArea> areas = heap.MergedAreas();
        if (!areas.empty()) {
            plan.Covered.assign(plan.Index(used.LastRow, used.LastCol) + 1, false);
        }
        for (const TXLSArea& area : areas) {
            const TXLSArea clipped{
                std::max(area.FirstRow, used.FirstRow), std::max(area.FirstCol, used.FirstCol),
                std::min(area.LastRow, used.LastRow), std::min(area.LastCol, used.LastCol)};
            if (clipped.FirstRow > clipped.LastRow || clipped.FirstCol > clipped.LastCol) {
                continue;
            }
            // Live areas never overlap, so marking every position costs the used area at most.
            for (int row = clipped.FirstRow; row <= clipped.LastRow; ++row) {
                std::fill_n(plan.Covered.begin() +
                                static_cast<std::ptrdiff_t>(plan.Index(row, clipped.FirstCol)),
                            clipped.LastCol - clipped.FirstCol + 1, true);
            }
            const auto firstRow =
                std::lower_bound(plan.Rows.begin(), plan.Rows.end(), clipped.FirstRow);
            const auto endRow = std::upper_bound(firstRow, plan.Rows.end(), clipped.LastRow);
            const auto firstCol =
                std::lower_bound(plan.Cols.begin(), plan.Cols.end(), clipped.FirstCol);
            const auto endCol = std::upper_bound(firstCol, plan.Cols.end(), clipped.LastCol);
            if (firstRow == endRow || firstCol == endCol) {
                continue; // hidden whole
            }
            plan.Anchors[PositionKey(*firstRow, *firstCol)] =
                TAnchor{static_cast<int>(endRow - firstRow), static_cast<int>(endCol - firstCol),
                        area.FirstRow, area.FirstCol};
            plan.Covered[plan.Index(*firstRow, *firstCol)] = false;
        }
        for (const TXLSCustomHyperlink& link : sheet.Hyperlinks()) {
            std::string href = LinkHref(link);
            if (!href.empty()) {
                plan.Links.push_back(
                    {{link.FirstRow, link.FirstColumn, link.LastRow, link.LastColumn},
                     std::move(href)});
            }
        }
        return plan;
    }

    static bool ColumnHidden(const IXLSWorksheet& sheet, int col) {
        const TXLSColumnInfo* info = sheet.Columns().Find(col);
        const TXLSColumnInfo& column = info != nullptr ? *info : sheet.Columns().Default();
        return column.Hidden || ColumnPixels(column.Width) == 0;
    }

    static int ColumnWidth(const IXLSWorksheet& sheet, int col) {
        const TXLSColumnInfo* info = sheet.Columns().Find(col);
        return ColumnPixels(info != nullptr ? info->Width : sheet.Columns().Default().Width);
    }

    static int RowTwips(const IXLSWorksheet& sheet, int row) {
        const TXLSRowInfo* info = sheet.Rows().FindRow(row);
        return info != nullptr ? info->Height : sheet.Rows().Default().Height;
    }

    // The escaped target of a link, or empty when it has none the document may carry.
    std::string LinkHref(const TXLSCustomHyperlink& link) {
        std::u16string target;
        if (!link.Address.empty()) {
            if (!SafeTarget(link.Address)) {
                return {};
            }
            target = LinkTarget(link.Address);
            if (!link.Location.empty()) {
                target += u'#';
                target += link.Location;
            }
        } else if (!link.Location.empty()) {
            const int position = FBook.WorkSheets().PositionOfName(LocationSheet(link.Location));
            if (position < 1) {
                return {};
            }
            target = u"#s";
            for (const char c : std::to_string(position)) {
                target += static_cast<char16_t>(c);
            }
        }
        std::string href;
        AppendHtmlText(href, target);
        return href;
    }

    // Calls f(TPosition) for every visible position of the table that is not covered by a
    // merged area, row by row, with row(int) before each visible row's positions and rowEnd()
    // after them (a row that a merged area covers whole still has both).
    template <class F, class R, class E>
    void Walk(IXLSWorksheet& sheet, const TSheetPlan& plan, F&& f, R&& row, E&& rowEnd) {
        if (plan.Empty) {
            return;
        }
        const TXLSCellHeap& heap = sheet.CellHeap();
        TPosition at;
        for (const int r : plan.Rows) {
            row(r);
            at.Row = r;
            for (std::size_t i = 0; i < plan.Cols.size(); ++i) {
                const int col = plan.Cols[i];
                if (plan.IsCovered(r, col)) {
                    continue;
                }
                at.Col = col;
                at.Anchor = nullptr;
                int shownRow = r;
                int shownCol = col;
                if (!plan.Anchors.empty()) {
                    const auto anchor = plan.Anchors.find(PositionKey(r, col));
                    if (anchor != plan.Anchors.end()) {
                        at.Anchor = &anchor->second;
                        shownRow = anchor->second.MasterRow;
                        shownCol = anchor->second.MasterCol;
                    }
                }
                at.Cell = heap.FindCell(shownRow, shownCol);
                at.XF = NormalXF(at.Cell != nullptr && at.Cell->XF > 0
                                     ? at.Cell->XF
                                     : sheet.EffectiveXF(shownRow, shownCol));
                at.LastInRow = i + 1 == plan.Cols.size();
                f(at);
            }
            rowEnd();
        }
    }

    void WriteHead() {
        FOut += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
        std::u16string title =
            Utf8ToWide(std::filesystem::path(FBook.FileName()).filename().string());
        AppendHtmlText(FOut, title.empty() ? u"Workbook" : title);
        FOut += "</title>\n<style>\n";
        FOut += "table{border-collapse:collapse;table-layout:fixed;margin-bottom:1em}\n";
        // Every cell starts as the default cell format; a cell of another format takes its class.
        FOut += "td{padding:0 2px;overflow:hidden;";
        FOut += StyleOf(kDefaultXF).Css;
        FOut += "}\n";
        // The General alignment by the value; a text may run on over the empty cells beside it.
        FOut += "td.n{text-align:right}\ntd.c{text-align:center}\ntd.o{overflow:visible}\n";
        FOut += "h2{font:bold 12pt sans-serif}\n";
        std::sort(FUsedOrder.begin(), FUsedOrder.end());
        for (const int xf : FUsedOrder) {
            FOut += ".x";
            AppendInt(FOut, xf);
            FOut += '{';
            FOut += StyleOf(xf).Css;
            FOut += "}\n";
        }
        TXLSWorkSheets& sheets = FBook.WorkSheets();
        for (int position = 1; position <= sheets.Count(); ++position) {
            FOut += "#t";
            AppendInt(FOut, position);
            FOut += " tr{height:";
            AppendPoints(FOut, sheets.SheetAt(position)->Rows().Default().Height);
            FOut += "}\n";
        }
        FOut += "</style>\n</head>\n<body>\n";
    }

    void WriteSheet(IXLSWorksheet& sheet) {
        const int position = sheet.Position();
        FOut += "<h2 id=\"s";
        AppendInt(FOut, position);
        FOut += "\">";
        AppendHtmlText(FOut, sheet.Name());
        FOut += "</h2>\n";
        const TSheetPlan plan = MakePlan(sheet);
        if (plan.Empty) {
            return;
        }
        long long tableWidth = 0;
        for (const int col : plan.Cols) {
            tableWidth += ColumnWidth(sheet, col);
        }
        FOut += "<table id=\"t";
        AppendInt(FOut, position);
        FOut += "\" style=\"width:";
        AppendInt(FOut, tableWidth);
        FOut += "px\">\n<colgroup>";
        for (const int col : plan.Cols) {
            FOut += "<col style=\"width:";
            AppendInt(FOut, ColumnWidth(sheet, col));
            FOut += "px\">";
        }
        FOut += "</colgroup>\n";
        const int defaultTwips = sheet.Rows().Default().Height;
        TLinkTracker links(plan.Links, plan.Used);
        std::u16string text;
        Walk(
            sheet, plan,
            [&](const TPosition& at) {
                const TLink* link = plan.Links.empty() ? nullptr : links.At(at.Row, at.Col);
                WriteCell(sheet, plan, at, link, text);
            },
            [&](int row) {
                // A new row: its height, and the links that reach it.
                const int twips = RowTwips(sheet, row);
                if (twips != defaultTwips) {
                    FOut += "<tr style=\"height:";
                    AppendPoints(FOut, twips);
                    FOut += "\">";
                } else {
                    FOut += "<tr>";
                }
                links.StartRow(row);
            },
            [&] {
                FOut += "</tr>\n";
                if (FOut.size() >= kChunkBytes) {
                    Flush();
                }
            });
        FOut += "</table>\n";
    }

    // Whether the position right of `at` in the table is empty, so that a text may run on over it
    // (past the last column there is nothing to cover).
    bool NextIsEmpty(IXLSWorksheet& sheet, const TSheetPlan& plan, const TPosition& at) {
        if (at.LastInRow) {
            return true;
        }
        const auto next = std::upper_bound(plan.Cols.begin(), plan.Cols.end(), at.Col);
        const int col = *next;
        if (plan.IsCovered(at.Row, col) || plan.Anchors.contains(PositionKey(at.Row, col))) {
            return false;
        }
        const TXLSCellRef* cell = sheet.CellHeap().FindCell(at.Row, col);
        return cell == nullptr || cell->Kind() == TXLSCellKind::ckEmpty;
    }

    void WriteCell(IXLSWorksheet& sheet, const TSheetPlan& plan, const TPosition& at,
                   const TLink* link, std::u16string& text) {
        const THtmlCellStyle& style = StyleOf(at.XF);
        const THtmlValueKind kind =
            at.Cell != nullptr ? CellText(FBook, sheet, *at.Cell, text) : THtmlValueKind::hvEmpty;
        if (at.Cell == nullptr) {
            text.clear();
        }
        // Classes: the format's, then the General alignment's, then the run-on of a text.
        std::string_view alignClass;
        if (style.General) {
            if (kind == THtmlValueKind::hvNumber) {
                alignClass = "n";
            } else if (kind == THtmlValueKind::hvBoolean || kind == THtmlValueKind::hvError) {
                alignClass = "c";
            }
        }
        const bool runOn = kind == THtmlValueKind::hvText && !style.Wrap && at.Anchor == nullptr &&
                           (style.Horizontal == 0 || style.Horizontal == 1) &&
                           NextIsEmpty(sheet, plan, at);
        FOut += "<td";
        if (at.XF != kDefaultXF || !alignClass.empty() || runOn) {
            FOut += " class=\"";
            bool first = true;
            auto add = [&](std::string_view name, int number) {
                if (!first) {
                    FOut += ' ';
                }
                first = false;
                FOut += name;
                if (number >= 0) {
                    AppendInt(FOut, number);
                }
            };
            if (at.XF != kDefaultXF) {
                add("x", at.XF);
            }
            if (!alignClass.empty()) {
                add(alignClass, -1);
            }
            if (runOn) {
                add("o", -1);
            }
            FOut += '"';
        }
        if (at.Anchor != nullptr) {
            if (at.Anchor->RowSpan > 1) {
                FOut += " rowspan=\"";
                AppendInt(FOut, at.Anchor->RowSpan);
                FOut += '"';
            }
            if (at.Anchor->ColSpan > 1) {
                FOut += " colspan=\"";
                AppendInt(FOut, at.Anchor->ColSpan);
                FOut += '"';
            }
        }
        const int shownRow = at.Anchor != nullptr ? at.Anchor->MasterRow : at.Row;
        const int shownCol = at.Anchor != nullptr ? at.Anchor->MasterCol : at.Col;
        if (at.Cell != nullptr && at.Cell->HasComment()) {
            if (const TXLSComment* note = sheet.CellHeap().FindComment(shownRow, shownCol)) {
                FOut += " title=\"";
                AppendHtmlText(FOut, note->Text);
                FOut += '"';
            }
        }
        FOut += '>';
        if (link != nullptr && !text.empty()) {
            FOut += "<a href=\"";
            FOut += link->Href;
            FOut += "\">";
        }
        AppendHtmlText(FOut, text, style.Wrap);
        if (link != nullptr && !text.empty()) {
            FOut += "</a>";
        }
        FOut += "</td>";
    }

    TXLSWorkbook& FBook;
    TSink FSink;
    std::string FOut;
    bool FFailed = false;
    std::unordered_map<int, THtmlCellStyle> FStyles;
    std::unordered_map<int, bool> FUsed;
    std::vector<int> FUsedOrder;
};

// A name beside `path` that no other export picks at the same moment.
std::filesystem::path TemporaryPath(const std::filesystem::path& path) {
    std::random_device random;
    std::string suffix = ".tmp";
    for (int i = 0; i < 2; ++i) {
        suffix += std::to_string(random());
    }
    std::filesystem::path temporary = path;
    temporary += suffix;
    return temporary;
}

// Writes the whole document to `file`; false when a piece could not be written.
bool WriteDocument(TXLSWorkbook& book, const std::filesystem::path& file) {
    try {
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        if (!stream) {
            return false;
        }
        THtmlWriter writer(book, [&](std::string_view piece) {
            stream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return static_cast<bool>(stream);
        });
        const bool written = writer.Write();
        stream.close();
        return written && !stream.fail();
    } catch (const std::exception&) {
        // Out of memory or a file-system refusal: a failed write like any other.
        return false;
    }
}

} // namespace

std::string WorkbookHtml(TXLSWorkbook& book) {
    std::string document;
    THtmlWriter writer(book, [&](std::string_view piece) {
        document += piece;
        return true;
    });
    (void)writer.Write();
    return document;
}

int ExportHtml(TXLSWorkbook& book, const std::string& path) {
    std::error_code ec;
    std::filesystem::path target(path);
    // A link is followed, so that its file is replaced and not the link itself.
    if (std::filesystem::is_symlink(target, ec)) {
        target = std::filesystem::weakly_canonical(target, ec);
        if (ec) {
            return xrFailed;
        }
    }
    // A device or a pipe (/dev/stdout, a named pipe) takes the document as a stream: there is no
    // file to replace, and renaming over it would replace the device itself.
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        return WriteDocument(book, target) ? xrOk : xrFailed;
    }
    const std::filesystem::path temporary = TemporaryPath(target);
    if (WriteDocument(book, temporary)) {
        std::filesystem::rename(temporary, target, ec);
        if (!ec) {
            return xrOk;
        }
    }
    std::filesystem::remove(temporary, ec);
    return xrFailed;
}

int TXLSWorkbook::ExportHtml(const std::string& fileName) {
    return xls::ExportHtml(*this, fileName);
}

int ConvertToHtml(const std::string& in, const std::string& out, std::string& error) {
    error.clear();
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    const int opened = book->Open(in);
    switch (opened) {
    case xrOk:
        break;
    case xrStreamEnded:
        error = in + ": the workbook ends early; exported as far as it was read";
        break;
    case xrNotCompound:
        error = in + ": not a workbook file (no compound file can be read from it)";
        return opened;
    case xrNoBiffStream:
        error = in + ": the compound file holds no workbook stream";
        return opened;
    default:
        error = in + ": the workbook cannot be read (result " + std::to_string(opened) + ")";
        return opened;
    }
    const int exported = ExportHtml(*book, out);
    if (exported != xrOk) {
        error = out + ": cannot be written";
        return exported;
    }
    return xrOk;
}

} // namespace xls
