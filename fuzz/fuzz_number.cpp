// Any text through the number rule: no crash, no hang, no sanitizer report;
// an accepted real has the rule's shape, is finite and prints back to itself.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tarvelon/core/Numbers.h"

using namespace tarvelon;

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// Only these characters can occur in an accepted number.
bool OnlyNumberCharacters(std::string_view s) {
    for (const char c : s) {
        if (!(Blank(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' ||
              c == 'E')) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<Real> v = ParseReal(text)) {
        if (!std::isfinite(*v) || !OnlyNumberCharacters(text)) {
            std::abort();
        }
        const std::optional<Real> back = ParseReal(FormatRoundTrip(*v));
        if (!back || *back != *v) {
            std::abort();
        }
        (void)Format("%7.4Lf|%.15Lg", *v, *v);
    }
    if (const std::optional<std::int32_t> i = ParseInt(text)) {
        if (!OnlyNumberCharacters(text) || text.find('.') != std::string::npos) {
            std::abort();
        }
        if (ParseInt(std::to_string(*i)) != *i) {
            std::abort();
        }
    }
    return 0;
}
