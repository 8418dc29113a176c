/*
 * Turns plain values into the markup of the console: escaped text, Persian figures, a page frame,
 * a style sheet and a chart. Everything is returned as a UTF-8 string and nothing is kept between
 * calls except the constant style sheet. Numbers, times and sizes pass through one digit
 * converter, while the frame escapes only its title and user name. Body and logout form go in as
 * they are, so whoever builds them must escape their text first.
 */
#include "server/console/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

// Works in one pass over the input, so the ampersands it writes are not escaped again: <b>&
// becomes &lt;b&gt;&amp;. Both kinds of quote are replaced, so the result fits attributes quoted
// either way. Calling it twice on the same text would show the entities themselves.
std::string esc(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            // A NUL byte is dropped, as it has no valid form in HTML.
            case '\0': break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Replaces only the ASCII digits. Bytes of multi-byte UTF-8 characters lie outside that range and
// pass unchanged, so separators already inserted survive.
std::string persian_digits(const std::string& s) {
    static const char* const digits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
    std::string out;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            out += digits[c - '0'];
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string fa_number(long long n) {
    std::string plain = std::to_string(n < 0 ? -n : n);
    std::string grouped;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // A separator goes in wherever the digits left are a multiple of three, but not at the
        // front. For 1234567 that is before index 1 (six left) and index 4 (three left), giving
        // groups of 1, 234 and 567.
        if (i > 0 && (plain.size() - i) % 3 == 0) grouped += "٬";
        grouped += plain[i];
    }
    // The sign was set aside before grouping so that it is not counted as a digit.
    return persian_digits((n < 0 ? "-" : "") + grouped);
}

std::string fa_time(long long t) {
    // Zero and negative times count as no time, so the epoch itself also shows as a dash.
    if (t <= 0) return "—";
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    // The bdi element keeps the date's order intact inside the right-to-left page. The result is
    // therefore markup and must not go through esc.
    return "<bdi>" + persian_digits(buf) + "</bdi>";
}

// Units are powers of 1024, and the largest one reached is chosen: 1572864 is at least 1 << 20 and
// shows as 1.5 MB. Anything smaller than that is in whole KB, so a few bytes round to 0 KB. Like
// fa_time, it returns markup.
std::string fa_bytes(long long n) {
    char buf[32];
    if (n >= 1LL << 30)
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(n) / (1LL << 30));
    else if (n >= 1LL << 20)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / (1LL << 20));
    else
        std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(n) / 1024);
    return "<bdi>" + persian_digits(buf) + "</bdi>";
}

const std::string& console_css() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::string css = R"css(
@font-face { font-family: Vazirmatn; src: url(/console/font/regular.woff2) format("woff2"); font-weight: 400; }
@font-face { font-family: Vazirmatn; src: url(/console/font/bold.woff2) format("woff2"); font-weight: 700; }
* { box-sizing: border-box; }
body { margin: 0; font-family: Vazirmatn, sans-serif; background: #f4f1ea; color: #2b2620; font-size: 15px; }
header { background: #3b2f23; color: #f7e9c8; padding: 10px 24px; display: flex; gap: 20px; align-items: center; }
header a { color: #f7e9c8; text-decoration: none; font-weight: 700; }
header a:hover { text-decoration: underline; }
header .who { margin-inline-start: auto; font-size: 13px; }
header form { display: inline; }
main { padding: 20px 24px; max-width: 1200px; }
h1 { font-size: 22px; margin: 0 0 16px; }
h2 { font-size: 18px; margin: 24px 0 10px; }
.cards { display: flex; flex-wrap: wrap; gap: 12px; }
.card { background: #fffdf7; border: 1px solid #d9cfb8; border-radius: 8px; padding: 12px 16px; min-width: 170px; }
.card b { display: block; font-size: 22px; }
table { border-collapse: collapse; background: #fffdf7; }
th, td { border: 1px solid #d9cfb8; padding: 5px 10px; text-align: start; vertical-align: top; }
th { background: #efe6d2; }
td.n, th.n { text-align: end; }
.ltr { direction: ltr; unicode-bidi: isolate; font-family: monospace; }
form.inline { display: inline; }
input, select, button, textarea { font-family: inherit; font-size: 14px; padding: 4px 8px; }
button { background: #7a5a2e; color: #fff; border: 0; border-radius: 5px; padding: 5px 14px; cursor: pointer; }
button.quiet { background: #8c8173; }
.box { background: #fffdf7; border: 1px solid #d9cfb8; border-radius: 8px; padding: 14px 18px; margin: 10px 0; }
.error { background: #fbe3df; border: 1px solid #d79a8f; padding: 10px 14px; border-radius: 6px; }
.done { background: #e3f3df; border: 1px solid #9fc993; padding: 10px 14px; border-radius: 6px; }
.login { max-width: 360px; margin: 80px auto; }
.login label { display: block; margin: 10px 0 4px; }
.login input { width: 100%; }
.banned { color: #a33; font-weight: 700; }
svg { background: #fffdf7; border: 1px solid #d9cfb8; border-radius: 8px; }
)css";
    return css;
}

std::string console_page(const std::string& title, const std::string& who, const std::string& logout_form,
                         const std::string& body) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"stylesheet\" href=\"/console/style.css\"><title>" +
        esc(title) + " · کنسول</title></head><body>";
    // With an empty name the whole header is left out, and logout_form is then ignored.
    if (!who.empty()) {
        out += "<header><a href=\"/console/\">امروز</a><a href=\"/console/players\">بازیکنان</a>"
               "<a href=\"/console/board\">جدول امتیازها</a><a href=\"/console/audit\">دفتر رویدادها</a>"
               "<span class=\"who\">" +
               esc(who) + "</span>" + logout_form + "</header>";
    }
    out += "<main>" + body + "</main></body></html>\n";
    return out;
}

// The plot is 620 units wide and 176 high inside the margins, with its base at y = 190. Bars and
// line have separate vertical scales, each stretched so that its own largest value reaches the
// top.
std::string traffic_svg(const std::vector<long long>& requests, const std::vector<double>& p99_ms,
                        int minutes_per_bar) {
    const int w = 720, h = 220, left = 50, right = 50, top = 14, bottom = 30;
    const int n = static_cast<int>(requests.size());
    // The floor of 1 avoids dividing by zero when there were no requests; bars then have no
    // height. most_ms starts at 1 for the same reason.
    const double most = std::max<double>(1, static_cast<double>(*std::max_element(requests.begin(), requests.end())));
    double most_ms = 1;
    for (double v : p99_ms) most_ms = std::max(most_ms, v);
    const double bar = static_cast<double>(w - left - right) / std::max(1, n);
    char buf[256];
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                      std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) +
                      "\" role=\"img\" aria-label=\"درخواست‌ها و p99 در ساعت‌های گذشته\" direction=\"ltr\">";
    // The axes: requests on the left, p99 in milliseconds on the right.
    std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#8c8173\"/>", left,
                  h - bottom, w - right, h - bottom);
    svg += buf;
    std::snprintf(buf, sizeof buf,
                  "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\" fill=\"#7a5a2e\">%lld</text>",
                  left - 4, top + 8, static_cast<long long>(most));
    svg += buf;
    std::snprintf(buf, sizeof buf,
                  "<text x=\"%d\" y=\"%d\" font-size=\"11\" fill=\"#b0412e\">%.1f ms</text>", w - right + 4,
                  top + 8, most_ms);
    svg += buf;
    for (int i = 0; i < n; ++i) {
        // SVG's y grows downwards, so a bar starts at the base minus its height: half of the
        // maximum gives height 88 and y = 102.
        const double bh = (h - top - bottom) * static_cast<double>(requests[static_cast<std::size_t>(i)]) / most;
        std::snprintf(buf, sizeof buf,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#d8b26e\"/>",
                      left + i * bar + 1, h - bottom - bh, std::max(1.0, bar - 2), bh);
        svg += buf;
        // Labels are counted back from the newest bar, one in six, plus the newest itself. With 24
        // bars of 60 minutes, indexes 0, 6, 12, 18 and 23 are labelled, from -23h00 down to -0h00.
        if ((n - i) % 6 == 0 || i == n - 1) {
            const int ago_min = (n - 1 - i) * minutes_per_bar;
            std::snprintf(buf, sizeof buf,
                          "<text x=\"%.1f\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\" fill=\"#2b2620\">-%dh%02d</text>",
                          left + (i + 0.5) * bar, h - bottom + 16, ago_min / 60, ago_min % 60);
            svg += buf;
        }
    }
    std::string line;
    // Stops at the shorter list, so missing p99 values shorten the line. Each point sits over the
    // middle of its bar.
    for (int i = 0; i < n && i < static_cast<int>(p99_ms.size()); ++i) {
        const double y = h - bottom - (h - top - bottom) * p99_ms[static_cast<std::size_t>(i)] / most_ms;
        std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", line.empty() ? "" : " ", left + (i + 0.5) * bar, y);
        line += buf;
    }
    // Added after the bars because SVG paints in document order, which keeps the line on top.
    if (!line.empty())
        svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#b0412e\" stroke-width=\"2\"/>";
    svg += "</svg>";
    return svg;
}
