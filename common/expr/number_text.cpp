#include "common/expr/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace expr {
namespace {

constexpr int kMaxPlaces = 40;

char* writeNonFinite(char* out, double value) {
    const char* text = std::isnan(value) ? "(0/0)" : (value > 0 ? "(1/0)" : "(-1/0)");
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// Shapes a fixed-notation text [digits, end) ("-12.3400", "0.5", "7") into
// the pattern's form and copies it to `out`.
char* shapeFixed(char* out, const char* begin, const char* end) {
    bool negative = false;
    if (begin < end && *begin == '-') {
        negative = true;
        ++begin;
    }
    const char* point = std::find(begin, end, '.');
    const char* intEnd = point;
    const char* fracBegin = point == end ? end : point + 1;
    const char* fracEnd = end;
    while (fracEnd > fracBegin && fracEnd[-1] == '0') {
        --fracEnd;
    }
    const char* intBegin = begin;
    while (intBegin < intEnd && *intBegin == '0') {
        ++intBegin;
    }
    if (intBegin == intEnd && fracBegin == fracEnd) {
        *out++ = '.';  // zero, and negative values that round to zero
        return out;
    }
    if (negative) {
        *out++ = '-';
    }
    out = std::copy(intBegin, intEnd, out);
    *out++ = '.';
    return std::copy(fracBegin, fracEnd, out);
}

}  // namespace

char* writeNumberText(char* first, double value, int places) {
    if (!std::isfinite(value)) {
        return writeNonFinite(first, value);
    }
    places = std::clamp(places, 0, kMaxPlaces);
    // The shortest text that reads back as the same double, in fixed
    // notation, is at most about 330 characters (tiny values).
    std::array<char, 400> buf;
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    const char* point = std::find(buf.data(), r.ptr, '.');
    const std::ptrdiff_t decimals = point == r.ptr ? 0 : r.ptr - point - 1;
    if (decimals > places) {
        // Rounded once, from the exact binary value.
        r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                          places);
    }
    return shapeFixed(first, buf.data(), r.ptr);
}

void appendNumberText(std::string& out, double value, int places) {
    std::array<char, kNumberTextCapacity> buf;
    char* end = writeNumberText(buf.data(), value, places);
    out.append(buf.data(), end);
}

std::string numberText(double value, int places) {
    std::string out;
    appendNumberText(out, value, places);
    return out;
}

char* writeGeneralText(char* first, double value) {
    if (!std::isfinite(value)) {
        return writeNonFinite(first, value);
    }
    if (value == 0.0) {
        *first = '0';
        return first + 1;
    }
    // Fifteen significant digits, correctly rounded, then laid out plainly.
    std::array<char, 40> buf;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::scientific, 14);
    const char* p = buf.data();
    char* out = first;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    std::array<char, 15> digits;
    int count = 0;
    const char* e = std::find(p, static_cast<const char*>(r.ptr), 'e');
    for (const char* q = p; q < e; ++q) {
        if (*q != '.') {
            digits[count++] = *q;
        }
    }
    int exponent = 0;
    const char* expBegin = e + 1;
    if (*expBegin == '+') {
        ++expBegin;
    }
    std::from_chars(expBegin, r.ptr, exponent);
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }
    // Digit k has the place value 10^(exponent - k).
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int k = -1; k > exponent; --k) {
            *out++ = '0';
        }
        return std::copy(digits.data(), digits.data() + count, out);
    }
    for (int k = 0; k <= exponent; ++k) {
        *out++ = k < count ? digits[k] : '0';
    }
    if (count > exponent + 1) {
        *out++ = '.';
        out = std::copy(digits.data() + exponent + 1, digits.data() + count, out);
    }
    return out;
}

std::string generalText(double value) {
    std::array<char, kNumberTextCapacity> buf;
    char* end = writeGeneralText(buf.data(), value);
    return std::string(buf.data(), end);
}

namespace {

constexpr int kFastPlaces = 17;

// Reads a text of the writers above back as the evaluator reads a number.
double readText(const char* first, const char* last) {
    bool negative = false;
    if (first < last && *first == '-') {
        negative = true;
        ++first;
    }
    double v = 0.0;
    if (last - first == 1 && *first == '.') {
        return 0.0;
    }
    std::from_chars(first, last, v, std::chars_format::fixed);
    return negative ? -v : v;
}

struct ReadBackTables {
    std::array<std::uint64_t, kFastPlaces + 1> pow10{};
    std::array<double, kFastPlaces + 1> pow10d{};
    // From this magnitude up a value reads back unchanged: its text is
    // within half a unit of the last place, 0.5 * 10^-places, of it, which
    // is less than half the gap between neighbouring doubles there.
    std::array<double, kFastPlaces + 1> unchanged{};

    ReadBackTables() {
        std::uint64_t p = 1;
        for (int places = 0; places <= kFastPlaces; ++places) {
            pow10[static_cast<std::size_t>(places)] = p;
            pow10d[static_cast<std::size_t>(places)] = static_cast<double>(p);
            // The smallest k with 2^(k - 53) > 0.5 * 10^-places, that is
            // 10^places > 2^(52 - k), compared exactly in integers.
            int k = -200;
            while (true) {
                const int j = 52 - k;
                if (j < 0 || (j < 127 && static_cast<unsigned __int128>(p) >
                                             (static_cast<unsigned __int128>(1) << j))) {
                    break;
                }
                ++k;
            }
            unchanged[static_cast<std::size_t>(places)] = std::ldexp(1.0, k);
            p *= 10;
        }
    }
};

const ReadBackTables& readBackTables() {
    static const ReadBackTables tables;
    return tables;
}

}  // namespace

double readBack(double value, int places) {
    if (!std::isfinite(value)) {
        return value;
    }
    if (places < 0 || places > kFastPlaces) {
        std::array<char, kNumberTextCapacity> buf;
        char* end = writeNumberText(buf.data(), value, places);
        return readText(buf.data(), end);
    }
    const ReadBackTables& t = readBackTables();
    const auto p = static_cast<std::size_t>(places);
    const double a = std::fabs(value);
    if (a >= t.unchanged[p]) {
        return value;
    }
    if (a == 0.0) {
        return 0.0;
    }
    // a = m * 2^-shift with m a 53-bit integer; below the threshold a * 10^places
    // is under 2^53, so the rounded digits q are exact in a double.
    int exponent = 0;
    const double fraction = std::frexp(a, &exponent);
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    if (shift >= 120) {
        return 0.0;  // m * 10^places < 2^110: below half a unit of the last place
    }
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * t.pow10[p];
    unsigned __int128 q = product;
    if (shift > 0) {
        q = product >> shift;
        const unsigned __int128 rest = product - (q << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        // Halves go to the even last digit, as the written text does.
        if (rest > half || (rest == half && (q & 1) != 0)) {
            ++q;
        }
    }
    if (q == 0) {
        return 0.0;
    }
    // q and 10^places are exact, so the quotient is rounded once, as reading
    // the decimal text rounds it.
    const double r = static_cast<double>(static_cast<std::uint64_t>(q)) / t.pow10d[p];
    return value < 0 ? -r : r;
}

double readBackGeneral(double value) {
    if (!std::isfinite(value)) {
        return value;
    }
    std::array<char, kNumberTextCapacity> buf;
    char* end = writeGeneralText(buf.data(), value);
    return readText(buf.data(), end);
}

void replaceDecimalMark(std::string& text, char decimalMark) {
    std::replace(text.begin(), text.end(), decimalMark, '.');
}

}  // namespace expr
