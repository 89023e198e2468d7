// The cell value: the one variant type that ranges hand out, the value setter takes, and formula
// evaluation computes with. Integer results (COUNT, MOD, ...) stay distinct from 64-bit floats, and
// a date is a float that remembers it is a date.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace xls {

enum class TXLSValueKind : std::uint8_t {
    vkNull,     // missing, blank or merged-away cells, failed formulas
    vkNumber,   // 64-bit float
    vkInteger,  // signed 32-bit integer (integer-typed formula results)
    vkDate,     // 64-bit float: days since 30 December 1899, the fraction the time of day
    vkText,     // UTF-16 text
    vkAnsiText, // 8-bit text in the ANSI code page (Windows-1252)
    vkBoolean,
    vkArray, // a two-dimensional array for a range of several cells
};

class TXLSValue;

// Rows x columns, row-major; element (i, j) is the cell (first row + i, first column + j).
struct TXLSValueArray {
    std::size_t Rows = 0;
    std::size_t Cols = 0;
    std::vector<TXLSValue> Items;
};

class TXLSValue {
public:
    TXLSValue() = default;

    static TXLSValue Null() { return {}; }
    static TXLSValue Number(double v) { return {std::in_place_index<1>, v}; }
    static TXLSValue Integer(std::int32_t v) { return {std::in_place_index<2>, v}; }
    static TXLSValue Date(double v) { return {std::in_place_index<3>, v}; }
    static TXLSValue Text(std::u16string v) { return {std::in_place_index<4>, std::move(v)}; }
    static TXLSValue AnsiText(std::string v) { return {std::in_place_index<5>, std::move(v)}; }
    static TXLSValue Boolean(bool v) { return {std::in_place_index<6>, v}; }
    static TXLSValue Array(TXLSValueArray v) {
        return {std::in_place_index<7>, std::make_shared<TXLSValueArray>(std::move(v))};
    }

    // Make the value a number or a date, in place when it is one already.
    void AssignNumber(double v) { AssignDouble<1>(v); }
    void AssignDate(double v) { AssignDouble<3>(v); }
    // Makes the value this text, in the room of the text it holds, if any.
    void AssignText(std::u16string_view text) {
        if (std::u16string* held = std::get_if<4>(&FPayload)) {
            held->assign(text);
        } else {
            FPayload.emplace<4>(text);
        }
    }

    TXLSValueKind Kind() const { return static_cast<TXLSValueKind>(FPayload.index()); }
    bool IsNull() const { return FPayload.index() == 0; }

    // Accessors for the kind at hand; asking for another kind is a programming error (checked).
    double AsNumber() const { return std::get<1>(FPayload); }
    std::int32_t AsInteger() const { return std::get<2>(FPayload); }
    double AsDate() const { return std::get<3>(FPayload); }
    const std::u16string& AsText() const { return std::get<4>(FPayload); }
    const std::string& AsAnsiText() const { return std::get<5>(FPayload); }
    bool AsBoolean() const { return std::get<6>(FPayload); }
    const TXLSValueArray& AsArray() const { return *std::get<7>(FPayload); }

    friend bool operator==(const TXLSValue& a, const TXLSValue& b);

private:
    // Arrays are shared and never mutated after construction, so copies stay cheap.
    using Payload = std::variant<std::monostate, double, std::int32_t, double, std::u16string,
                                 std::string, bool, std::shared_ptr<const TXLSValueArray>>;
    template <std::size_t I> void AssignDouble(double v) {
        if (double* held = std::get_if<I>(&FPayload)) {
            *held = v;
        } else {
            FPayload.template emplace<I>(v);
        }
    }
    // Built in place: a value is made for every cell read, and a temporary payload moved in would
    // cost a second switch on the kind and a destruction.
    template <std::size_t I, class T>
    TXLSValue(std::in_place_index_t<I> kind, T&& v) : FPayload(kind, std::forward<T>(v)) {}
    Payload FPayload;
};

const char* ValueKindName(TXLSValueKind kind);

} // namespace xls
