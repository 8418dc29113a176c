// Number, code-point, name and label helpers; they hold no state.
#include "text/helpers.h"

#include <cmath>
#include <cstdio>

#include "text/utf8.h"

namespace {

// Gender labels, 0 man and 1 woman.
const char* const gender_labels[] = {"مرد", "زن"};

// Months of the Persian solar calendar, Farvardin (1) to Esfand (12).
const char* const month_labels[] = {"فروردین", "اردیبهشت", "خرداد", "تیر",  "مرداد", "شهریور",
                                    "مهر",     "آبان",     "آذر",   "دی",   "بهمن",  "اسفند"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The walk from the right: a "," after every third character, never at the left end.
std::string group_digits(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 3);
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(s[i]);
        const std::size_t left = n - 1 - i;  // characters still to come on the right
        if (left > 0 && left % 3 == 0) out.push_back(',');
    }
    return out;
}

}  // namespace

std::string sc_number_text(double value) {
    char buf[400];  // a double has at most 309 digits before the point
    if (std::isfinite(value) && value == std::floor(value)) {
        std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);  // no "-0"
    } else {
        std::snprintf(buf, sizeof buf, "%.2f", value);
        if (std::string(buf) == "-0.00") return "0.00";
    }
    return buf;
}

std::string sc_triple(double value) { return sc_triple(sc_number_text(value)); }

std::string sc_triple(const std::string& text) {
    // A sign and a fractional part stay outside the groups: "-1234.50" gives "-1,234.50". Any other
    // text is walked as it is.
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) start = 1;
    std::size_t end = start;
    while (end < text.size() && is_digit(text[end])) ++end;
    bool numeric = end > start;
    if (numeric && end < text.size()) {
        numeric = text[end] == '.';
        for (std::size_t i = end + 1; numeric && i < text.size(); ++i) numeric = is_digit(text[i]);
    }
    if (!numeric) return group_digits(text);
    return text.substr(0, start) + group_digits(text.substr(start, end - start)) + text.substr(end);
}

std::string sc_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 5);
    for (char32_t c : utf8_to_codepoints(text)) {
        out += std::to_string(static_cast<unsigned long>(c));
        out.push_back('-');
    }
    return out;
}

bool sc_standard(const std::string& text) {
    for (unsigned char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '.' || c == '-' || c == ' ';
        if (!allowed) return false;
    }
    return true;
}

std::string sc_get_gender(double gender) {
    if (gender == 0) return gender_labels[0];
    if (gender == 1) return gender_labels[1];
    return {};
}

std::string sc_get_month(double month) {
    if (month >= 1 && month <= 12 && month == std::floor(month)) return month_labels[static_cast<int>(month) - 1];
    return {};
}
