// xlsconvert IN OUT: see convert.h.
#include "tools/xlsconvert/convert.h"

#include <iostream>

int main(int argc, char** argv) {
    // Exactly two arguments, input then output; anything else prints the usage line and exits with
    // status 2.
    if (argc != 3) {
        std::cerr << "usage: xlsconvert IN.xls OUT.xls\n";
        return xlsconvert::ExitUsage;
    }
    return xlsconvert::Convert(argv[1], argv[2], std::cerr);
}
