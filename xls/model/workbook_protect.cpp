// Workbook and sheet protection: the password verifier BIFF8 stores in PASSWORD records, and the
// protect and unprotect operations of the workbook and of TXLSProtection.
#include "xls/model/workbook.h"

#include "xls/base/codepage.h"

namespace xls {

namespace {
// Longest password the verifier is defined for.
constexpr std::size_t MaxPasswordLength = 15;
} // namespace

std::uint16_t PasswordHash(std::string_view ansi) noexcept {
    // From the last character to the first: rotate the 15-bit value left by one, then take the
    // character in; after the characters the same step takes the length, and a constant is mixed
    // in. (Equal to shifting character i left by i + 1 bits and folding to 15 bits.)
    const auto rotate = [](std::uint32_t v) { return ((v >> 14) & 1u) | ((v << 1) & 0x7FFFu); };
    if (ansi.empty()) {
        return 0;
    }
    std::uint32_t v = 0;
    // From the last character to the first, as the verifier is defined.
    for (std::size_t i = ansi.size(); i-- > 0;) {
        v = rotate(v) ^ static_cast<unsigned char>(ansi[i]);
    }
    v = rotate(v) ^ static_cast<std::uint32_t>(ansi.size());
    return static_cast<std::uint16_t>(v ^ 0xCE4Bu);
}

int PasswordHashOf(std::u16string_view password, std::uint16_t& hash) {
    if (password.size() > MaxPasswordLength) {
        return xrFailed;
    }
    // The conversion writes "?" for a character the code page lacks: such a password would hash
    // as another one, so it is refused instead.
    const std::string ansi = WideToAnsi(password);
    if (AnsiToWide(ansi) != password) {
        return xrFailed;
    }
    hash = PasswordHash(ansi);
    return xrOk;
}

int TXLSProtection::Protect(std::u16string_view password) {
    std::uint16_t hash = 0;
    if (PasswordHashOf(password, hash) != xrOk) {
        return xrFailed;
    }
    Protected = true;
    PasswordHash = hash;
    return xrOk;
}

bool TXLSProtection::PasswordMatches(std::u16string_view password) const {
    if (!HasPassword()) {
        return true;
    }
    std::uint16_t hash = 0;
    return PasswordHashOf(password, hash) == xrOk && hash == PasswordHash;
}

int TXLSProtection::Unprotect(std::u16string_view password) {
    if (!PasswordMatches(password)) {
        return xrFailed;
    }
    Unprotect();
    return xrOk;
}

// ---------------------------------------------------------------------------------------------
// The workbook's structure protection

void TXLSWorkbook::Unprotect() {
    FProtection.Unprotect();
}

int TXLSWorkbook::Unprotect(std::u16string_view password) {
    return FProtection.Unprotect(password);
}

void TXLSWorkbook::Protect() {
    FProtection.Protect();
}

int TXLSWorkbook::Protect(std::u16string_view password) {
    return FProtection.Protect(password);
}

bool TXLSWorkbook::IsProtected() {
    return FProtection.Protected;
}

} // namespace xls
