// The workbook's save operations: under a name in the current format, under a name in a given
// format, and again under the last name. They live with the writer so that the reading library
// links without it.
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
#include "xls/write/xlswrite.h"

namespace xls {

int TXLSWorkbook::SaveAs(const std::string& fileName) {
    // BIFF8 is the one workbook format written: a workbook read from a BIFF5 file, or never read
    // from one, is saved as BIFF8.
    return SaveAs(fileName, FFileFormat == sfHtml ? sfHtml : sfBiff8);
}

int TXLSWorkbook::SaveAs(const std::string& fileName, int format) {
    if (format != sfBiff8 && format != sfHtml) {
        return xrFormatNotSupported;
    }
    if (fileName.empty()) {
        return xrWriteFailed;
    }
    int result = xrOk;
    if (format == sfHtml) {
        // The export writes aside and renames too; its one failure is a file not written.
        result = ExportHtml(fileName) == xrOk ? xrOk : xrWriteFailed;
    } else {
        result = SaveWorkbookFile(*this, fileName);
    }
    if (result == xrOk) {
        SetFileInfo(fileName, format);
    }
    return result;
}

int TXLSWorkbook::Save() {
    if (FFileName.empty()) {
        return xrWriteFailed;
    }
    return SaveAs(FFileName, FFileFormat == sfBiff5 ? sfBiff8 : FFileFormat);
}

} // namespace xls
