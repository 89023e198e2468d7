// export_html IN.xls OUT.html: the HTML export from the command line, for the checks that read
// the documents from outside (an HTML5 parser, scripts/render-html). Exits 0 when the document was
// written, 1 otherwise with the reason on standard error.
#include "xls/base/xlsresult.h"
#include "xls/export/html.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: export_html IN.xls OUT.html\n";
        return 2;
    }
    std::string error;
    const int result = xls::ConvertToHtml(argv[1], argv[2], error);
    if (!error.empty()) {
        std::cerr << "export_html: " << error << '\n';
    }
    return result == xls::xrOk ? 0 : 1;
}
