// The game's own face, Vazirmatn, carried inside the program so that the console serves it from itself.
#include "server/console/font.h"

// The build supplies both paths as string-literal macros, and .incbin copies the files' bytes in
// at assembly time. A label on each side marks where a face starts and ends, and .previous returns
// to the section that was current before.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global kelvaro_console_font_regular\n"
        "kelvaro_console_font_regular:\n"
        ".incbin \"" KELVARO_CONSOLE_FONT_REGULAR "\"\n"
        ".global kelvaro_console_font_regular_end\n"
        "kelvaro_console_font_regular_end:\n"
        ".balign 16\n"
        ".global kelvaro_console_font_bold\n"
        "kelvaro_console_font_bold:\n"
        ".incbin \"" KELVARO_CONSOLE_FONT_BOLD "\"\n"
        ".global kelvaro_console_font_bold_end\n"
        "kelvaro_console_font_bold_end:\n"
        ".previous\n");

// C linkage keeps these names unmangled so they match the labels above.
extern "C" const char kelvaro_console_font_regular[], kelvaro_console_font_regular_end[];
extern "C" const char kelvaro_console_font_bold[], kelvaro_console_font_bold_end[];

// The length is the distance between two labels, and the view stays valid for the program's whole
// run.
std::string_view console_font(bool bold) {
    if (bold)
        return {kelvaro_console_font_bold,
                static_cast<std::size_t>(kelvaro_console_font_bold_end - kelvaro_console_font_bold)};
    return {kelvaro_console_font_regular,
            static_cast<std::size_t>(kelvaro_console_font_regular_end - kelvaro_console_font_regular)};
}
