// The console's HTML: every text escaped on its way into a page, the frame every page stands in, numbers
// and times as the console shows them, and the figures over time drawn as SVG by the server.
#pragma once
#include <string>
#include <vector>

// The text safe inside an element or a quoted attribute, whatever it holds.
std::string esc(const std::string& text);
// A whole number in Persian digits.
std::string fa_number(long long n);
// A Unix time as YYYY-MM-DD HH:MM (UTC), in Persian digits; "—" for none.
std::string fa_time(long long t);
// Bytes as KB, MB or GB.
std::string fa_bytes(long long n);

// A whole page: its title, the navigation (with logout's form when who is not empty) and the body.
std::string console_page(const std::string& title, const std::string& who, const std::string& logout_form,
                         const std::string& body);

// Bars (requests per span) with a line over them (p99 per span, in milliseconds), labelled by the hours
// ago of their spans; a picture the browser draws without script.
std::string traffic_svg(const std::vector<long long>& requests, const std::vector<double>& p99_ms,
                        int minutes_per_bar);

// The style sheet, the same for every page.
const std::string& console_css();
