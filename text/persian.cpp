// Persian shaping: the letter table, the neighbour rules and the reversal that keeps runs of other
// characters in their own order.
#include "text/persian.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "text/utf8.h"

namespace {

enum class joining : unsigned char { none, dual, right, fixed };

struct letter {
    joining kind = joining::none;
    char32_t form = 0;  // the isolated form; dual letters follow it with final, initial, medial
};

constexpr char32_t table_first = 0x0600;
constexpr char32_t table_last = 0x06FF;
constexpr char32_t neutral_mark = U'.';
constexpr char32_t arabic_comma = 0x060C;
constexpr char32_t arabic_question = 0x061F;
constexpr char32_t non_joiner = 0x200C;  // U+200C; the joiner U+200D connects like any other character

struct letter_row {
    char32_t letter;
    joining kind;
    char32_t isolated;
};

// The 36 shaped letters with their isolated forms.
constexpr letter_row letter_rows[] = {
    {0x0628, joining::dual, 0xFE8F},   // beh
    {0x067E, joining::dual, 0xFB56},   // peh
    {0x062A, joining::dual, 0xFE95},   // teh
    {0x062B, joining::dual, 0xFE99},   // theh
    {0x062C, joining::dual, 0xFE9D},   // jeem
    {0x0686, joining::dual, 0xFB7A},   // tcheh
    {0x062D, joining::dual, 0xFEA1},   // hah
    {0x062E, joining::dual, 0xFEA5},   // khah
    {0x0633, joining::dual, 0xFEB1},   // seen
    {0x0634, joining::dual, 0xFEB5},   // sheen
    {0x0635, joining::dual, 0xFEB9},   // sad
    {0x0636, joining::dual, 0xFEBD},   // dad
    {0x0637, joining::dual, 0xFEC1},   // tah
    {0x0638, joining::dual, 0xFEC5},   // zah
    {0x0639, joining::dual, 0xFEC9},   // ain
    {0x063A, joining::dual, 0xFECD},   // ghain
    {0x0641, joining::dual, 0xFED1},   // feh
    {0x0642, joining::dual, 0xFED5},   // qaf
    {0x06A9, joining::dual, 0xFB8E},   // keheh, in its own forms rather than the Arabic kaf's
    {0x06AF, joining::dual, 0xFB92},   // gaf
    {0x0644, joining::dual, 0xFEDD},   // lam
    {0x0645, joining::dual, 0xFEE1},   // meem
    {0x0646, joining::dual, 0xFEE5},   // noon
    {0x0647, joining::dual, 0xFEE9},   // heh
    {0x06CC, joining::dual, 0xFBFC},   // farsi yeh
    {0x0626, joining::dual, 0xFE89},   // yeh with hamza
    {0x0627, joining::right, 0xFE8D},  // alef
    {0x062F, joining::right, 0xFEA9},  // dal
    {0x0630, joining::right, 0xFEAB},  // thal
    {0x0631, joining::right, 0xFEAD},  // reh
    {0x0632, joining::right, 0xFEAF},  // zain
    {0x0698, joining::right, 0xFB8A},  // jeh
    {0x0648, joining::right, 0xFEED},  // waw
    {0x0624, joining::right, 0xFE85},  // waw with hamza
    {0x0622, joining::fixed, 0xFE81},  // alef with madda
    {0x0621, joining::fixed, 0xFE80},  // hamza
};

using letter_table = std::array<letter, table_last - table_first + 1>;

const letter_table& letters() {
    static const letter_table table = [] {
        letter_table t{};
        for (const auto& row : letter_rows) t[row.letter - table_first] = {row.kind, row.isolated};
        return t;
    }();
    return table;
}

const letter* find_letter(char32_t c) {
    if (c < table_first || c > table_last) return nullptr;
    const letter& l = letters()[c - table_first];
    return l.kind == joining::none ? nullptr : &l;
}

// Code points below 255, the Arabic question mark and the empty neighbour beyond an end are neutral; so
// is the zero-width non-joiner, which is there to stop joining: a letter beside it takes the form it
// would have beside a space.
bool is_neutral(char32_t c) { return c < 255 || c == arabic_question || c == non_joiner; }

// Letters after which the next letter cannot join backward: they never connect forward.
bool stops_backward(char32_t c) {
    switch (c) {
        case 0x0627: case 0x062F: case 0x0630: case 0x0631: case 0x0632:
        case 0x0698: case 0x0648: case 0x0624: case 0x0622: case 0x0621:
            return true;
        default:
            return false;
    }
}

}  // namespace

int sc_vaz(char32_t previous, char32_t next) {
    const bool forward = next != neutral_mark && next != U' ' && next != arabic_comma;
    const bool backward = previous != neutral_mark && previous != U' ' && previous != arabic_comma &&
                          !stops_backward(previous);
    return (forward ? 2 : 0) + (backward ? 1 : 0);
}

std::u32string sc_persian_u32(const std::u32string& text) {
    std::u32string padded;
    padded.reserve(text.size() + 2);
    padded.push_back(U' ');
    for (char32_t c : text) {
        if (c != U'#') padded.push_back(c);
    }
    // CR LF pairs go after the "#" marks, so a pair split by a mark goes too.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < padded.size(); ++i) {
        if (padded[i] == U'\r' && i + 1 < padded.size() && padded[i + 1] == U'\n') {
            ++i;
            continue;
        }
        padded[kept++] = padded[i];
    }
    padded.resize(kept);
    padded.push_back(U' ');

    const std::size_t n = padded.size();
    std::u32string out;
    out.reserve(n);
    // A pass-through run is appended as met, backwards, and turned round when it ends; run_start is
    // where it begins in out.
    std::size_t run_start = 0;
    bool in_run = false;
    auto end_run = [&] {
        if (in_run) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(run_start), out.end());
        in_run = false;
    };
    auto neighbour = [&](std::size_t i) -> char32_t {  // i may be one past either end
        if (i >= n) return neutral_mark;
        const char32_t c = padded[i];
        return is_neutral(c) ? neutral_mark : c;
    };

    for (std::size_t k = n; k-- > 0;) {
        const char32_t c = padded[k];
        const char32_t prev = k == 0 ? neutral_mark : neighbour(k - 1);
        const char32_t next = neighbour(k + 1);
        if (const letter* l = find_letter(c)) {
            end_run();
            char32_t form = l->form;
            if (l->kind == joining::dual) {
                form += static_cast<char32_t>(sc_vaz(prev, next));
            } else if (l->kind == joining::right) {
                form += static_cast<char32_t>(sc_vaz(prev, next) & 1);
            }
            out.push_back(form);
        } else if (c == U' ' && (prev != neutral_mark || next != neutral_mark)) {
            end_run();
            out.push_back(U' ');
        } else {
            if (!in_run) {
                run_start = out.size();
                in_run = true;
            }
            out.push_back(c >= U'0' && c <= U'9' ? 0x06F0 + (c - U'0') : c);
        }
    }
    end_run();
    return out;
}

std::string sc_persian(const std::string& text) {
    return codepoints_to_utf8(sc_persian_u32(utf8_to_codepoints(text)));
}

const std::vector<char32_t>& sc_persian_output_codepoints() {
    static const std::vector<char32_t> set = [] {
        std::vector<char32_t> s;
        s.push_back(U' ');
        for (char32_t d = 0x06F0; d <= 0x06F9; ++d) s.push_back(d);
        for (const auto& row : letter_rows) {
            const int forms = row.kind == joining::dual ? 4 : row.kind == joining::right ? 2 : 1;
            for (int f = 0; f < forms; ++f) s.push_back(row.isolated + static_cast<char32_t>(f));
        }
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        return s;
    }();
    return set;
}

std::string shape_codepoints(const std::string& text) {
    std::string out;
    char buf[16];
    for (char32_t c : sc_persian_u32(utf8_to_codepoints(text))) {
        if (!out.empty()) out.push_back(' ');
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}
