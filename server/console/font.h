#pragma once
#include <string_view>

// The console's face as WOFF2: regular or bold.
std::string_view console_font(bool bold);
