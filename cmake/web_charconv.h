// The floating-point std::to_chars and std::from_chars that emscripten's libc++ 13 lacks, for the browser
// build only (force-included): the same shortest round-trip text and the same strict parse.
#pragma once
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {

// The shortest text that reads back to the same double: as std::to_chars, the shorter of the fixed and
// the scientific form, fixed on a tie.
inline to_chars_result to_chars(char* first, char* last, double value) {
    char sci[40], fixed[400];
    const char* out = sci;
    if (std::isnan(value) || std::isinf(value)) {
        out = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
    } else {
        int digits = 1;
        for (; digits < 17; ++digits) {
            std::snprintf(sci, sizeof sci, "%.*e", digits - 1, value);
            if (std::strtod(sci, nullptr) == value) break;
        }
        std::snprintf(sci, sizeof sci, "%.*e", digits - 1, value);
        const char* e = std::strchr(sci, 'e');
        const int exponent = e ? std::atoi(e + 1) : 0;
        const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
        std::snprintf(fixed, sizeof fixed, "%.*f", decimals, value);
        if (std::strlen(fixed) <= std::strlen(sci)) out = fixed;
    }
    const std::size_t n = std::strlen(out);
    if (static_cast<std::size_t>(last - first) < n) return {last, errc::value_too_large};
    std::memcpy(first, out, n);
    return {first + n, errc{}};
}

inline to_chars_result to_chars(char* first, char* last, float value) {
    return to_chars(first, last, static_cast<double>(value));
}

// A number in the given format, no leading space or '+', no hexadecimal; the longest such prefix.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format fmt = chars_format::general) {
    const char* p = first;
    if (p < last && *p == '-') ++p;
    const char* digits = p;
    bool any = false;
    while (p < last && *p >= '0' && *p <= '9') ++p, any = true;
    if (p < last && *p == '.') {
        ++p;
        while (p < last && *p >= '0' && *p <= '9') ++p, any = true;
    }
    if (!any) {
        // inf, infinity and nan, as strtod reads them.
        std::string word(digits, static_cast<std::size_t>(last - digits) < 8 ? last - digits : 8);
        for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t len = word.rfind("infinity", 0) == 0 ? 8 : word.rfind("inf", 0) == 0 ? 3
                        : word.rfind("nan", 0) == 0 ? 3 : 0;
        if (!len) return {first, errc::invalid_argument};
        const double v = word[0] == 'n' ? NAN : INFINITY;
        value = digits != first ? -v : v;
        return {digits + len, errc{}};
    }
    if (fmt != chars_format::fixed && p < last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < last && (*q == '+' || *q == '-')) ++q;
        if (q < last && *q >= '0' && *q <= '9') {
            while (q < last && *q >= '0' && *q <= '9') ++q;
            p = q;
        }
    }
    const std::string text(first, p);
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && (v == HUGE_VAL || v == -HUGE_VAL || v == 0)) return {p, errc::result_out_of_range};
    value = v;
    return {p, errc{}};
}

inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format fmt = chars_format::general) {
    double d = 0;
    auto r = from_chars(first, last, d, fmt);
    if (r.ec == errc{}) value = static_cast<float>(d);
    return r;
}

}  // namespace std
