// xlsconvert's work: open, save, and a clear message for each way it can fail.
#include "tools/xlsconvert/convert.h"

#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
#include "xls/write/xlswrite.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace xlsconvert {

int FormatOfName(const std::string& fileName) {
    // extension() keeps the dot and only the last suffix. Lowercasing makes "Book.XLS" and
    // "page.HTML" match, and a name without a suffix gives 0.
    std::string extension = std::filesystem::path(fileName).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".xls") {
        return xls::TXLSWorkbook::sfBiff8;
    }
    if (extension == ".htm" || extension == ".html") {
        return xls::TXLSWorkbook::sfHtml;
    }
    return 0;
}

int Convert(const std::string& input, const std::string& output, std::ostream& err) {
    // The output format is checked first, so a bad output name fails with ExitUsage before the
    // input is read.
    const int format = FormatOfName(output);
    if (format == 0) {
        err << "xlsconvert: cannot tell the output format from \"" << output
            << "\" (known: .xls, .html, .htm)\n";
        return ExitUsage;
    }
    xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
    const int opened = book->Open(input);
    if (opened != xls::xrOk) {
        err << "xlsconvert: cannot read \"" << input << "\": ";
        // Only two open results get their own wording; any other is reported with its number.
        switch (opened) {
        case xls::xrNotCompound:
            err << "not a workbook file, missing or unreadable";
            break;
        case xls::xrNoBiffStream:
            err << "the file holds no workbook stream";
            break;
        default:
            err << "the workbook is damaged or encrypted (result " << opened << ")";
            break;
        }
        err << "\n";
        return ExitFailed;
    }
    const int saved = book->SaveAs(output, format);
    switch (saved) {
    case xls::xrOk:
        return ExitOk;
    // A known extension whose writer is missing counts as a usage error, not as a failure to
    // write.
    case xls::xrFormatNotSupported:
        err << "xlsconvert: writing \"" << output << "\" in this format is not supported yet\n";
        return ExitUsage;
    case xls::xrWriteFailed:
        err << "xlsconvert: cannot write \"" << output << "\"\n";
        return ExitFailed;
    // Any other save result is reported by its number and exits with ExitFailed.
    default:
        err << "xlsconvert: the workbook could not be written (result " << saved << ")\n";
        return ExitFailed;
    }
}

} // namespace xlsconvert
