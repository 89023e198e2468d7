// The cell value variant.
#include "xls/base/values.h"

namespace xls {

// The variant index is compared first, so Number(1), Integer(1) and Date(1) are all unequal even
// where the values match, because each kind has its own alternative.
bool operator==(const TXLSValue& a, const TXLSValue& b) {
    if (a.FPayload.index() != b.FPayload.index()) {
        return false;
    }
    // Arrays are held by shared pointer, and comparing the payloads would compare pointers, so two
    // arrays built apart are equal when their dimensions and items match, each item compared
    // through this operator.
    if (a.Kind() == TXLSValueKind::vkArray) {
        const auto& x = a.AsArray();
        const auto& y = b.AsArray();
        return x.Rows == y.Rows && x.Cols == y.Cols && x.Items == y.Items;
    }
    return a.FPayload == b.FPayload;
}

const char* ValueKindName(TXLSValueKind kind) {
    switch (kind) {
    case TXLSValueKind::vkNull:
        return "null";
    case TXLSValueKind::vkNumber:
        return "number";
    case TXLSValueKind::vkInteger:
        return "integer";
    case TXLSValueKind::vkDate:
        return "date";
    case TXLSValueKind::vkText:
        return "text";
    case TXLSValueKind::vkAnsiText:
        return "atext";
    case TXLSValueKind::vkBoolean:
        return "bool";
    case TXLSValueKind::vkArray:
        return "array";
    }
    // A value outside the enumerators falls through the switch to here.
    return "unknown";
}

} // namespace xls
