// Numbers as message text.
#include "app/numbertext.h"

#include "xls/formula/numtext.h"

namespace lumatick {

std::string NumberToMessageText(double value) {
    // The library's rule, with the user's decimal separator, in Windows-1252.
    return xls::NumberToText(value);
}

} // namespace lumatick
