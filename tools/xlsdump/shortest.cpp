// The shortest-round-trip digits of a double without a search.
//
// A positive double is v = c x 2^q. The decimals that read back as v are those inside its rounding
// interval, from halfway to the double below to halfway to the double above (bounds included when
// c is even, since a tie then rounds to v). With k = floor(log10(2^q)) the interval is at least
// 10^k wide and less than 10^(k+1), so it holds at most one multiple of 10^(k+1), and when it holds
// none, two or more multiples of 10^k: the shortest decimal is that one multiple of 10^(k+1) if
// there is one, else the multiple of 10^k nearest to v. Both need v / 10^k and the bounds divided
// likewise only to within a fraction of a unit. So v, scaled by four to keep the half-steps whole,
// is multiplied by a 126-bit approximation of 10^-k that is slightly too large, and the product is
// rounded to odd: exact quotients stay even and inexact ones become odd, so comparing with
// multiples of four decides each question the way the exact quotient would.
#include "tools/xlsdump/shortest.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>

// The digits are found with 128-bit products (GCC and Clang on 64-bit machines); without them the
// library searches.
#if defined(__SIZEOF_INT128__) && !defined(XLSDUMP_NARROW_DIGITS)
#define XLSDUMP_WIDE_DIGITS 1
#else
#define XLSDUMP_WIDE_DIGITS 0
#endif

namespace xlsdump {

namespace {

#if XLSDUMP_WIDE_DIGITS

__extension__ typedef unsigned __int128 TUInt128;

constexpr int kMinK = -64;
constexpr int kMaxK = 31;

struct TPow10 {
    std::uint64_t High; // the top 63 bits of the 126
    std::uint64_t Low;  // the low 63 bits
};

// For each k from kMinK to kMaxK: 10^-k = beta x 2^r with 2^125 <= beta < 2^126, and the entry is
// g = floor(beta) + 1 as (g >> 63, g & (2^63 - 1)). The rows come from exact rational arithmetic:
//   from fractions import Fraction
//   for k in range(-64, 32):
//       p = Fraction(10) ** -k
//       r = p.numerator.bit_length() - p.denominator.bit_length() - 126
//       while p / Fraction(2) ** r >= 2 ** 126: r += 1
//       while p / Fraction(2) ** r < 2 ** 125: r -= 1
//       g = int(p / Fraction(2) ** r) + 1
//       print(f"{{0x{g >> 63:016X}, 0x{g & (2 ** 63 - 1):016X}}}, // 10^{-k}")
// The range covers numbers from about 1e-48 to 1e47; others take the library's search.
constexpr TPow10 kPow10[] = {
    {0x613C0FA4FFE7D36A, 0x4F2FDADC71DAC97F}, // 10^64
    {0x4DC9A61D998642BB, 0x58F3157D27E23ACC}, // 10^63
    {0x7C75D695C2706AC5, 0x74B82261D969F7AD}, // 10^62
    {0x63917877CEC0556B, 0x10934EB4ADEE5FBE}, // 10^61
    {0x4FA793930BCD1122, 0x4075D8908B251965}, // 10^60
    {0x7F7285B812E1B504, 0x00BC8DB411D4F56E}, // 10^59
    {0x65F537C675815D9C, 0x66FD3E29A7DD9125}, // 10^58
    {0x5190F96B91344AE3, 0x6BFDCB54864ADA84}, // 10^57
    {0x4140C78940F6A24F, 0x6FFE3C439EA2486A}, // 10^56
    {0x6867A5A867F103B2, 0x7FFD2D38FDD073DC}, // 10^55
    {0x53861E2053273628, 0x6664242D97D9F64A}, // 10^54
    {0x42D1B1B375B8F820, 0x51E9B68ADFE191D5}, // 10^53
    {0x6AE91C5255F4C034, 0x1CA924116635B621}, // 10^52
    {0x558749DB77F70029, 0x63BA83411E915E81}, // 10^51
    {0x446C3B15F9926687, 0x6962029A7EDAB201}, // 10^50
    {0x6D79F82328EA3DA6, 0x0F03375D97C45001}, // 10^49
    {0x5794C6828721CAEB, 0x259C2C4ADFD04001}, // 10^48
    {0x46109ECED2816F22, 0x5149BD08B30D0001}, // 10^47
    {0x701A97B150CF1837, 0x3542C80DEB480001}, // 10^46
    {0x59AEDFC10D7279C5, 0x7768A00B22A00001}, // 10^45
    {0x47BF19673DF52E37, 0x79208008E8800001}, // 10^44
    {0x72CB5BD86321E38C, 0x5B67334174000001}, // 10^43
    {0x5BD5E313828182D6, 0x7C528F6790000001}, // 10^42
    {0x4977E8DC68679BDF, 0x16A872B940000001}, // 10^41
    {0x758CA7C70D7292FE, 0x5773EAC200000001}, // 10^40
    {0x5E0A1FD271287598, 0x45F6556800000001}, // 10^39
    {0x4B3B4CA85A86C47A, 0x04C5112000000001}, // 10^38
    {0x785EE10D5DA46D90, 0x07A1B50000000001}, // 10^37
    {0x604BE73DE4838AD9, 0x52E7C40000000001}, // 10^36
    {0x4D0985CB1D3608AE, 0x0F1FD00000000001}, // 10^35
    {0x7B426FAB61F00DE3, 0x31CC800000000001}, // 10^34
    {0x629B8C891B267182, 0x5B0A000000000001}, // 10^33
    {0x4EE2D6D415B85ACE, 0x7C08000000000001}, // 10^32
    {0x7E37BE2022C0914B, 0x1340000000000001}, // 10^31
    {0x64F964E68233A76F, 0x2900000000000001}, // 10^30
    {0x50C783EB9B5C85F2, 0x5400000000000001}, // 10^29
    {0x409F9CBC7C4A04C2, 0x1000000000000001}, // 10^28
    {0x6765C793FA10079D, 0x0000000000000001}, // 10^27
    {0x52B7D2DCC80CD2E4, 0x0000000000000001}, // 10^26
    {0x422CA8B0A00A4250, 0x0000000000000001}, // 10^25
    {0x69E10DE76676D080, 0x0000000000000001}, // 10^24
    {0x54B40B1F852BDA00, 0x0000000000000001}, // 10^23
    {0x43C33C1937564800, 0x0000000000000001}, // 10^22
    {0x6C6B935B8BBD4000, 0x0000000000000001}, // 10^21
    {0x56BC75E2D6310000, 0x0000000000000001}, // 10^20
    {0x4563918244F40000, 0x0000000000000001}, // 10^19
    {0x6F05B59D3B200000, 0x0000000000000001}, // 10^18
    {0x58D15E1762800000, 0x0000000000000001}, // 10^17
    {0x470DE4DF82000000, 0x0000000000000001}, // 10^16
    {0x71AFD498D0000000, 0x0000000000000001}, // 10^15
    {0x5AF3107A40000000, 0x0000000000000001}, // 10^14
    {0x48C2739500000000, 0x0000000000000001}, // 10^13
    {0x746A528800000000, 0x0000000000000001}, // 10^12
    {0x5D21DBA000000000, 0x0000000000000001}, // 10^11
    {0x4A817C8000000000, 0x0000000000000001}, // 10^10
    {0x7735940000000000, 0x0000000000000001}, // 10^9
    {0x5F5E100000000000, 0x0000000000000001}, // 10^8
    {0x4C4B400000000000, 0x0000000000000001}, // 10^7
    {0x7A12000000000000, 0x0000000000000001}, // 10^6
    {0x61A8000000000000, 0x0000000000000001}, // 10^5
    {0x4E20000000000000, 0x0000000000000001}, // 10^4
    {0x7D00000000000000, 0x0000000000000001}, // 10^3
    {0x6400000000000000, 0x0000000000000001}, // 10^2
    {0x5000000000000000, 0x0000000000000001}, // 10^1
    {0x4000000000000000, 0x0000000000000001}, // 10^0
    {0x6666666666666666, 0x3333333333333334}, // 10^-1
    {0x51EB851EB851EB85, 0x0F5C28F5C28F5C29}, // 10^-2
    {0x4189374BC6A7EF9D, 0x5916872B020C49BB}, // 10^-3
    {0x68DB8BAC710CB295, 0x74F0D844D013A92B}, // 10^-4
    {0x53E2D6238DA3C211, 0x43F3E0370CDC8755}, // 10^-5
    {0x431BDE82D7B634DA, 0x698FE69270B06C44}, // 10^-6
    {0x6B5FCA6AF2BD215E, 0x0F4CA41D811A46D4}, // 10^-7
    {0x55E63B88C230E77E, 0x3F70834ACDAE9F10}, // 10^-8
    {0x44B82FA09B5A52CB, 0x4C5A02A23E254C0D}, // 10^-9
    {0x6DF37F675EF6EADF, 0x2D5CD10396A21347}, // 10^-10
    {0x57F5FF85E592557F, 0x3DE3DA69454E75D3}, // 10^-11
    {0x465E6604B7A84465, 0x7E4FE1EDD10B9175}, // 10^-12
    {0x709709A125DA0709, 0x4A19697C81AC1BEF}, // 10^-13
    {0x5A126E1A84AE6C07, 0x54E1213067BCE326}, // 10^-14
    {0x480EBE7B9D58566C, 0x43E74DC052FD8285}, // 10^-15
    {0x734ACA5F6226F0AD, 0x530BAF9A1E626A6D}, // 10^-16
    {0x5C3BD5191B525A24, 0x426FBFAE7EB521F1}, // 10^-17
    {0x49C97747490EAE83, 0x4EBFCC8B9890E7F4}, // 10^-18
    {0x760F253EDB4AB0D2, 0x4ACC7A78F41B0CBA}, // 10^-19
    {0x5E72843249088D75, 0x223D2EC729AF3D62}, // 10^-20
    {0x4B8ED0283A6D3DF7, 0x34FDBF05BAF29781}, // 10^-21
    {0x78E480405D7B9658, 0x54C931A2C4B758CF}, // 10^-22
    {0x60B6CD004AC94513, 0x5D6DC14F03C5E0A5}, // 10^-23
    {0x4D5F0A66A23A9DA9, 0x31249AA59C9E4D51}, // 10^-24
    {0x7BCB43D769F762A8, 0x4EA0F76F60FD4882}, // 10^-25
    {0x63090312BB2C4EED, 0x254D92BF80CAA068}, // 10^-26
    {0x4F3A68DBC8F03F24, 0x1DD7A89933D54D20}, // 10^-27
    {0x7EC3DAF941806506, 0x62F2A75B86221500}, // 10^-28
    {0x65697BFA9ACD1D9F, 0x025BB91604E810CD}, // 10^-29
    {0x51212FFBAF0A7E18, 0x684960DE6A5340A4}, // 10^-30
    {0x40E7599625A1FE7A, 0x203AB3E521DC33B6}, // 10^-31
};
static_assert(std::size(kPow10) == kMaxK - kMinK + 1);

constexpr std::uint64_t kLow63 = (std::uint64_t{1} << 63) - 1;

// floor(g x cp / 2^127), its lowest bit set when the division leaves a remainder (rounded to odd).
inline std::uint64_t RoundToOdd(const TPow10& g, std::uint64_t cp) {
    const TUInt128 low = TUInt128{g.Low} * cp;
    const TUInt128 high = TUInt128{g.High} * cp;
    const auto x1 = static_cast<std::uint64_t>(low >> 64);
    const auto y0 = static_cast<std::uint64_t>(high);
    const auto y1 = static_cast<std::uint64_t>(high >> 64);
    const std::uint64_t z = (y0 >> 1) + x1;
    const std::uint64_t vbp = y1 + (z >> 63);
    return vbp | (((z & kLow63) + kLow63) >> 63);
}

// floor(q x log10(2)), floor(log10(3/4 x 2^q)) and floor(e x log2(10)) by fixed-point products,
// exact over far more than the exponents of a double.
inline int FloorLog10Pow2(int q) {
    return static_cast<int>((std::int64_t{q} * 661971961083) >> 41);
}
inline int FloorLog10ThreeQuartersPow2(int q) {
    return static_cast<int>((std::int64_t{q} * 661971961083 - 274743187321) >> 41);
}
inline int FloorLog2Pow10(int e) {
    return static_cast<int>((std::int64_t{e} * 913124641741) >> 38);
}

inline bool FindShortest(std::uint64_t bits, TDecimal& decimal) {
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0 || biased == 0x7FF) {
        return false; // zero, subnormal, infinite, not a number
    }
    const int q = biased - 1075;
    const std::uint64_t c = (std::uint64_t{1} << 52) | fraction;
    const std::uint64_t out = c & 1; // odd: a tie rounds away from v, the bounds are outside
    const std::uint64_t cb = c << 2;
    const std::uint64_t cbr = cb + 2;
    std::uint64_t cbl = cb - 2;
    int k = 0;
    if (fraction != 0 || biased == 1) {
        k = FloorLog10Pow2(q);
    } else {
        // A power of two: the double below is half as far away as the one above.
        cbl = cb - 1;
        k = FloorLog10ThreeQuartersPow2(q);
    }
    if (k < kMinK || k > kMaxK) {
        return false;
    }
    // g is 10^-k x 2^(125 - floor(-k x log2(10))), so (cb << h) x g / 2^127 is 4v / 10^k: the shift
    // carries the power of two that v and g's scaling leave over (h is 1 to 4).
    const int h = q + FloorLog2Pow10(-k) + 2;
    const TPow10& g = kPow10[k - kMinK];
    const std::uint64_t vb = RoundToOdd(g, cb << h);
    const std::uint64_t vbl = RoundToOdd(g, cbl << h);
    const std::uint64_t vbr = RoundToOdd(g, cbr << h);
    // s = floor(v / 10^k) has 16 or 17 digits for every normal double.
    const std::uint64_t s = vb >> 2;
    // A multiple of 10^(k+1) in the interval: at most one of the two around v can be. Else the
    // multiple of 10^k in the interval, or of the two, the nearer; a tie takes the even one. All
    // are worked out and the answer picked without branches: which case holds follows the digits
    // of v, which a branch predictor cannot guess.
    const std::uint64_t sp10 = s / 10 * 10;
    const std::uint64_t tp10 = sp10 + 10;
    const bool upin = vbl + out <= sp10 << 2;
    const bool wpin = (tp10 << 2) + out <= vbr;
    const std::uint64_t t = s + 1;
    const bool uin = vbl + out <= s << 2;
    const bool win = (t << 2) + out <= vbr;
    const auto cmp = static_cast<std::int64_t>(vb - ((s + t) << 1));
    // Bitwise operators on the conditions, so that the compiler does not branch on them either.
    const bool nearerS = (cmp < 0) | ((cmp == 0) & ((s & 1) == 0));
    const bool pickS = ((uin != win) & uin) | ((uin == win) & nearerS);
    const std::uint64_t unit = t - static_cast<std::uint64_t>(pickS);
    const std::uint64_t ten = upin ? sp10 : tp10;
    const std::uint64_t tenMask = 0 - static_cast<std::uint64_t>(upin != wpin);
    decimal = {(ten & tenMask) | (unit & ~tenMask), k};
    return true;
}

#endif

} // namespace

namespace {

// Two-digit texts: the exponent of the scientific layout, the decimals of hundredths.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// Eight copies of a character, one in each byte of a word.
constexpr std::uint64_t kZeroChars = 0x3030303030303030;
constexpr std::uint64_t kPointChars = 0x2E2E2E2E2E2E2E2E;

// The eight decimal digits of v < 10^8 as byte values 0 to 9, the first in the lowest byte: each
// step splits every part in two at once (four digits, two, one), dividing by multiplying with a
// reciprocal that is exact over the range of a part. A zero digit is a zero byte, so the leading
// and trailing zeros of a number can be counted from the bit ends of the word.
inline std::uint64_t EightDigitValues(std::uint32_t v) {
    // A split puts the quotient q in the low half of a part and the remainder r = x - q x 10^j
    // in the high half: q + (r << w) is (x << w) - q x (10^j x 2^w - 1), one multiplication.
    const std::uint64_t fours = v / 10000;
    std::uint64_t x = (std::uint64_t{v} << 32) - fours * ((std::uint64_t{10000} << 32) - 1);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007F;
    x = (x << 16) - hundreds * ((100 << 16) - 1);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000F;
    return (x << 8) - tens * ((10 << 8) - 1);
}

// Stores the eight bytes of w at p, its lowest byte first, so that the digit words mean the same
// text on every machine.
inline void PutWord(char* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &w, sizeof w);
    } else {
        for (int i = 0; i < 8; ++i) {
            p[i] = static_cast<char>(w >> (8 * i));
        }
    }
}

// 10^0 to 10^19.
constexpr std::uint64_t kPowers[] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000,
                                     10000000000000000000u};

// How many decimal digits m >= 1 has: log10 from the bit length, then one comparison.
inline int DigitCount(std::uint64_t m) {
    const auto guess = static_cast<int>((std::bit_width(m) * 1233) >> 12); // 1233/4096 ~ log10(2)
    return guess + 1 - static_cast<int>(m < kPowers[static_cast<std::size_t>(guess)]);
}

// How a point goes in after the first i characters of a 16-byte run held as two words (Low
// first), for i from 0 to 15: the bytes kept in place, the bytes that move up one place, and the
// point in the byte they leave.
struct TPointMasks {
    std::uint64_t KeepLow;
    std::uint64_t KeepHigh;
    std::uint64_t MoveLow;
    std::uint64_t MoveHigh;
    std::uint64_t PointLow;
    std::uint64_t PointHigh;
};

constexpr auto kPointMasks = [] {
    std::array<TPointMasks, 16> masks{};
    for (std::size_t i = 0; i < masks.size(); ++i) {
        for (std::size_t b = 0; b < 16; ++b) {
            const std::uint64_t byte = std::uint64_t{0xFF} << (8 * (b % 8));
            std::uint64_t& keep = b < 8 ? masks[i].KeepLow : masks[i].KeepHigh;
            std::uint64_t& move = b < 8 ? masks[i].MoveLow : masks[i].MoveHigh;
            std::uint64_t& point = b < 8 ? masks[i].PointLow : masks[i].PointHigh;
            (b < i ? keep : move) |= byte;
            if (b == i) {
                point |= byte & kPointChars;
            }
        }
    }
    return masks;
}();

// The 17 digit characters of a number scaled to 17 digits: the first alone, then two words of
// eight.
struct TSeventeen {
    char First;
    std::uint64_t Middle;
    std::uint64_t Last;
};

// Writes the 17 digits as they stand.
inline void PutSeventeen(char* d, const TSeventeen& s) {
    d[0] = s.First;
    PutWord(d + 1, s.Middle);
    PutWord(d + 9, s.Last);
}

// Writes the 17 digits with a point after the first `point` of them (1 to 16). The digits from
// there on move up one place inside the two words, by masks rather than a division by a power of
// ten, and the words are stored once: nothing just stored is read back.
inline void PutWithPoint(char* d, const TSeventeen& s, int point) {
    const TPointMasks& m = kPointMasks[static_cast<std::size_t>(point - 1)];
    const std::uint64_t movedMiddle = s.Middle & m.MoveLow;
    const std::uint64_t low = (s.Middle & m.KeepLow) | (movedMiddle << 8) | m.PointLow;
    const std::uint64_t high =
        (s.Last & m.KeepHigh) | ((s.Last & m.MoveHigh) << 8) | (movedMiddle >> 56) | m.PointHigh;
    d[0] = s.First;
    PutWord(d + 1, low);
    PutWord(d + 9, high);
    d[17] = static_cast<char>(s.Last >> 56);
}

} // namespace

char* WriteDecimal(char* d, std::uint64_t digits, int exponent) {
    if (digits == 0) {
        *d = '0';
        return d + 1;
    }
    // Scaled to exactly 17 digits, every digit has a fixed place, and trailing zeros are zero
    // bytes at the top of the digit words: no search for them by division.
    const int count = DigitCount(digits);
    const int point = count + exponent; // where the point goes, counted from the first digit
    const std::uint64_t full = digits * kPowers[static_cast<std::size_t>(17 - count)];
    const std::uint64_t upper = full / 100000000;
    const auto first = static_cast<std::uint32_t>(upper / 100000000);
    const std::uint64_t middle =
        EightDigitValues(static_cast<std::uint32_t>(upper - std::uint64_t{first} * 100000000));
    const std::uint64_t last =
        EightDigitValues(static_cast<std::uint32_t>(full - upper * 100000000));
    const std::uint64_t tail = last != 0 ? last : middle; // the word holding the last digit
    const int n = 17 - (last != 0 ? 0 : 8) - (std::countl_zero(tail) >> 3);
    const TSeventeen chars = {static_cast<char>('0' + first), middle | kZeroChars,
                              last | kZeroChars};
    if (static_cast<unsigned>(point - 1) < static_cast<unsigned>(n - 1)) {
        // The point among the digits, the commonest case: fixed form is n + 1 characters,
        // shorter than any scientific form of n digits.
        PutWithPoint(d, chars, point);
        return d + n + 1;
    }
    // In scientific form d.ddd x 10^scientific; fixed form wins ties.
    const int scientific = point - 1;
    const int magnitude = scientific < 0 ? -scientific : scientific;
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    const int fixedLength = point >= n ? point : 2 - point + n;
    if (fixedLength <= scientificLength) {
        if (point >= n) {
            // A whole number: the digits, then zeros. Fixed form holds at most five zeros past
            // the last digit (17 + 5 places), as scientific form is shorter from there on.
            PutSeventeen(d, chars);
            std::memcpy(d + 17, "00000000", 8);
            return d + point;
        }
        // "0.", the zeros after the point (three at most), then the digits.
        std::memcpy(d, "0.000000", 8);
        PutSeventeen(d + 2 - point, chars);
        return d + 2 - point + n;
    }
    // The first digit, the point, the others; a single digit loses its point to the 'e'.
    PutWithPoint(d, chars, 1);
    char* p = d + 1 + (n > 1 ? n : 0);
    *p++ = 'e';
    *p++ = scientific < 0 ? '-' : '+';
    if (magnitude >= 100) {
        *p++ = static_cast<char>('0' + magnitude / 100);
    }
    std::memcpy(p, kDigitPairs + 2 * (magnitude % 100), 2);
    return p + 2;
}

namespace {

// The digits of v < 10^8 without leading zeros ("0" for 0): eight digits as one word, moved down
// over the leading zeros (the units digit always stays). Eight characters are stored.
inline char* PutWhole(char* d, std::uint32_t v) {
    const std::uint64_t values = EightDigitValues(v);
    const int shift = std::countr_zero(values | (std::uint64_t{1} << 56)) & ~7;
    PutWord(d, (values | kZeroChars) >> shift);
    return d + 8 - (shift >> 3);
}

} // namespace

char* WriteWhole(char* d, std::uint32_t whole) {
    return PutWhole(d, whole);
}

char* WriteHundredths(char* d, std::uint64_t hundredths) {
    // The whole part as eight or sixteen digits with leading zeros, stored moved down over those
    // zeros (its units digit always stays: "0.05"), then the point and the two decimals after it.
    const std::uint64_t whole = hundredths / 100;
    const auto cents = static_cast<std::size_t>(hundredths - whole * 100);
    char* p = nullptr;
    if (whole < 100000000) {
        p = PutWhole(d, static_cast<std::uint32_t>(whole));
    } else if (whole < 10000000000000000) {
        const std::uint64_t upper = whole / 100000000;
        const std::uint64_t upperValues = EightDigitValues(static_cast<std::uint32_t>(upper));
        const std::uint64_t lower =
            EightDigitValues(static_cast<std::uint32_t>(whole - upper * 100000000)) | kZeroChars;
        const int shift = std::countr_zero(upperValues) & ~7; // the upper part is not zero
        PutWord(d, ((upperValues | kZeroChars) >> shift) | (lower << (63 - shift) << 1));
        PutWord(d + 8, lower >> shift);
        p = d + 16 - (shift >> 3);
    } else {
        return WriteDecimal(d, hundredths, -2);
    }
    const char* const pair = kDigitPairs + 2 * cents;
    p[0] = '.';
    std::memcpy(p + 1, pair, 2);
    return p + 3 - (pair[1] == '0' ? 1 : 0); // no trailing zero
}

bool ShortestDecimal(double value, TDecimal& decimal) {
#if XLSDUMP_WIDE_DIGITS
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) == 0 && FindShortest(bits, decimal);
#else
    (void)value;
    (void)decimal;
    return false;
#endif
}

#if XLSDUMP_WIDE_DIGITS

char* WriteShortest(char* p, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
    // A whole number written in fixed form has as many characters whatever its last digits are,
    // and then the nearest text is wanted: its exact value. From 2^53 on that can differ from the
    // shortest digits padded with zeros, and fixed form can win up to 10^22 (17 digits and five
    // zeros); such numbers are rare in a workbook and go to the library.
    TDecimal decimal;
    if ((magnitude < std::bit_cast<std::uint64_t>(0x1p53) ||
         magnitude >= std::bit_cast<std::uint64_t>(1e22)) &&
        FindShortest(magnitude, decimal)) {
        // The sign is written always and kept only for a negative number (the digits go over it
        // otherwise): how many numbers are negative is anyone's guess.
        *p = '-';
        return WriteDecimal(p + (bits >> 63), decimal.Digits, decimal.Exponent);
    }
    return std::to_chars(p, p + 64, value).ptr;
}

#else

// Without 128-bit products: the library's search.
char* WriteShortest(char* p, double value) {
    return std::to_chars(p, p + 64, value).ptr;
}

#endif

} // namespace xlsdump
