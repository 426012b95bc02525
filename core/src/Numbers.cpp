#include "tarvelon/core/Numbers.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace tarvelon {
namespace {

// One "C" locale object for the whole process, made on first use.
locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Strips spaces and tabs only; a line break left at the end makes the number unreadable.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Checks the shape [sign] digits [. digits] [(e|E) [sign] digits], with at
// least one digit in the mantissa.
bool IsDecimalReal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t mantissaDigits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    // So "5." and ".5" pass, while ".", "+" and "e5" do not.
    if (mantissaDigits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        std::size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) {
            return false;
        }
    }
    // Anything left over refuses the text: "1,5", "0x10", "1 2".
    return i == s.size();
}

}  // namespace

std::optional<Real> ParseReal(std::string_view text) {
    const std::string_view s = Trim(text);
    if (!IsDecimalReal(s)) {
        return std::nullopt;
    }
    // strtold_l needs a terminating zero, which a string_view does not promise.
    const std::string copy(s);
    char* end = nullptr;
    const Real value = strtold_l(copy.c_str(), &end, CLocale());
    // The shape check lets "1e9999" through; it overflows to infinity and is refused here.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> ParseInt(std::string_view text) {
    const std::string_view s = Trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) {
            return std::nullopt;
        }
        value = value * 10 + (s[i] - '0');
        // The limit is one above the largest int32, because "-2147483648" has to pass before its
        // sign is applied. Stopping at once also keeps the 64-bit value from overflowing on long
        // input.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Refuses 2147483648 without a minus, which the loop let through.
    if (value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string Format(const char* format, ...) {
    // uselocale changes the calling thread only; the previous locale is put back before returning.
    const locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass for long output needs its own copy.
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (needed < 0) {
        out.clear();
    } else if (static_cast<std::size_t>(needed) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(needed));
    } else {
        // The count returned by vsnprintf leaves out the terminating zero, hence the extra char.
        std::vector<char> big(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        out.assign(big.data(), static_cast<std::size_t>(needed));
    }
    va_end(copy);
    uselocale(previous);
    return out;
}

std::string FormatGeneral(Real value) {
    return Format("%.15Lg", value);
}

std::string FormatRoundTrip(Real value) {
    // 21 significant digits are enough to bring back every 80-bit real exactly.
    return Format("%.21Lg", value);
}

namespace {

// The decimal exponent of a finite value as %e writes it (0 for 0).
int DecimalExponent(Real value) {
    const std::string e = Format("%.20Le", value);
    return std::atoi(e.c_str() + e.find('e') + 1);
}

// `text`, the value of %.<digits>Lg, without an exponent when the value's
// magnitude is an ordinary one (from 1e-4 to below 1e15): %g writes 20 with
// one digit as "2e+01", and with two as "20".
std::string WithoutExponent(std::string text, int digits) {
    if (text.find('e') == std::string::npos) {
        return text;
    }
    const std::optional<Real> value = ParseReal(text);
    if (!value) {
        return text;
    }
    const int exponent = DecimalExponent(*value);
    if (exponent < kLowestPlainExponent || exponent > kHighestPlainExponent) {
        return text;
    }
    // Enough digits for %g to write it plainly; its value has at most
    // `digits` significant ones, so the ones added are zeros.
    return Format("%.*Lg", std::max(digits, exponent + 1), *value);
}

}  // namespace

std::string FormatShortest(Real value) {
    if (std::isfinite(value)) {
        for (int digits = 1; digits < 21; ++digits) {
            std::string text = Format("%.*Lg", digits, value);
            const std::optional<Real> back = ParseReal(text);
            if (back && SameBits(*back, value)) {
                // The plain form has the same digits, so it reads back the same.
                return WithoutExponent(std::move(text), digits);
            }
        }
    }
    return FormatRoundTrip(value);
}

std::string FormatReadable(Real value, int digits) {
    if (!std::isfinite(value)) {
        return FormatRoundTrip(value);
    }
    digits = std::clamp(digits, 1, 21);
    return WithoutExponent(Format("%.*Lg", digits, value), digits);
}

// Gives one part more than there are commas, empty ones included: "a,,b" gives "a", "" and "b",
// and an empty text gives one empty part.
std::vector<std::string> SplitCommas(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        parts.emplace_back(
            text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

}  // namespace tarvelon
