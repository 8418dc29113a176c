// The built pictures and font slots: every picture the screens draw is there with the frames
// their rules count on, every sheet is a real PNG that holds its grid, and every font slot
// draws every character that Persian shaping can put on screen.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text/persian.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json read_json(const fs::path& p) {
    std::ifstream f(p);
    EXPECT_TRUE(f.good()) << p;
    if (!f.good()) return json::object();
    return json::parse(f);
}

json sprites() { return read_json(fs::path(KELVARO_ASSET_DIR) / "sprites.json"); }

struct png_size {
    bool ok = false;
    uint32_t width = 0, height = 0;
};

// width and height from the IHDR chunk, after checking the signature
png_size read_png_size(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    unsigned char b[24] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    png_size s;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (f.gcount() != 24 || std::memcmp(b, sig, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return s;
    auto be = [&](int o) { return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3]; };
    s.ok = true;
    s.width = be(16);
    s.height = be(20);
    return s;
}

TEST(sprites, every_required_picture_has_the_frames_its_screen_needs) {
    json all = sprites();
    std::ifstream list(KELVARO_REQUIRED_SPRITES);
    ASSERT_TRUE(list.good());
    std::string line;
    int checked = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name;
        int least = 0;
        in >> name >> least;
        ++checked;
        ASSERT_TRUE(all.contains(name)) << "missing picture " << name;
        EXPECT_GE(all[name]["frames"].get<int>(), least) << name;
    }
    EXPECT_GT(checked, 100);
}

TEST(sprites, blow_impact_frames_lie_inside_their_animations) {
    // the run and the practice page fire the puff on these frames; the last one must still play
    json all = sprites();
    struct blow { const char* name; int last_impact; };
    for (blow b : {blow{"spr_fighter_punch", 40}, blow{"spr_fighter_kick", 22}, blow{"spr_fighter_head", 13},
                   blow{"spr_fighter_pick_dig", 13}, blow{"spr_worker_dig", 13}}) {
        ASSERT_TRUE(all.contains(b.name)) << b.name;
        EXPECT_GT(all[b.name]["frames"].get<int>(), b.last_impact) << b.name;
    }
    // the spider swaps pictures mid-animation, so both must run in step
    EXPECT_EQ(all["spr_spider"]["frames"], all["spr_spider_gold"]["frames"]);
}

TEST(sprites, every_sheet_is_a_png_holding_its_frame_grid_or_its_packed_cells) {
    json all = sprites();
    ASSERT_FALSE(all.empty());
    for (auto& [name, s] : all.items()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("spr_", 0), 0u);
        int w = s["width"], h = s["height"], n = s["frames"], c = s["columns"];
        int xo = s["xorigin"], yo = s["yorigin"];
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
        ASSERT_GE(n, 1);
        ASSERT_GE(c, 1);
        EXPECT_TRUE(xo >= 0 && xo <= w && yo >= 0 && yo <= h) << "origin outside the frame";
        fs::path file = fs::path(KELVARO_ASSET_DIR) / s["file"].get<std::string>();
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_GT(fs::file_size(file), 100u);
        png_size p = read_png_size(file);
        ASSERT_TRUE(p.ok) << "not a PNG: " << file;
        int rows = (n + c - 1) / c;
        if (!s.contains("cells")) {
            EXPECT_GE(int(p.width), std::min(n, c) * w);
            EXPECT_GE(int(p.height), rows * h);
            continue;
        }
        // A packed sheet: a cell a frame, inside the sheet and the frame, the sheet smaller than its grid.
        ASSERT_TRUE(s["cells"].is_array());
        ASSERT_EQ(int(s["cells"].size()), n);
        EXPECT_LT(std::int64_t(p.width) * p.height, std::int64_t(std::min(n, c) * w) * (rows * h));
        EXPECT_LE(std::max(p.width, p.height), 4096u);
        for (const auto& cell : s["cells"]) {
            ASSERT_EQ(cell.size(), 6u);
            const int x = cell[0], y = cell[1], cw = cell[2], ch = cell[3], dx = cell[4], dy = cell[5];
            EXPECT_TRUE(x >= 0 && y >= 0 && cw >= 0 && ch >= 0 && dx >= 0 && dy >= 0) << cell.dump();
            EXPECT_LE(x + cw, int(p.width)) << cell.dump();
            EXPECT_LE(y + ch, int(p.height)) << cell.dump();
            EXPECT_LE(dx + cw, w) << cell.dump();
            EXPECT_LE(dy + ch, h) << cell.dump();
        }
    }
}

// The string literals of the game's sources that hold more than ASCII: the captions and messages.
std::vector<std::string> source_captions() {
    static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    std::vector<std::string> out;
    for (const char* folder : {"core", "text", "ui", "menu", "training", "mines", "run", "progression", "shop",
                               "online"}) {
        const fs::path dir = fs::path(KELVARO_SOURCE_DIR) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream f(e.path(), std::ios::binary);
            std::stringstream text;
            text << f.rdbuf();
            const std::string t = text.str();
            for (auto it = std::sregex_iterator(t.begin(), t.end(), literal); it != std::sregex_iterator(); ++it) {
                const std::string body = (*it)[1];
                if (std::any_of(body.begin(), body.end(), [](char c) { return (unsigned char)c >= 0x80; }))
                    out.push_back(body);
            }
        }
    }
    return out;
}

// Every code point a drawn text can carry: what shaping itself puts in (letter forms, Persian
// digits, the space), printable ASCII, the marks and punctuation captions use, and every character
// of every caption in the game's sources once shaped.
std::vector<uint32_t> shaped_code_points() {
    std::set<uint32_t> cps(sc_persian_output_codepoints().begin(), sc_persian_output_codepoints().end());
    for (uint32_t c = 0x20; c <= 0x7e; ++c) cps.insert(c);
    for (uint32_t c : {0x0650u, 0x064fu, 0x060cu, 0x061fu, 0x061bu}) cps.insert(c);
    for (const std::string& caption : source_captions())
        for (char32_t c : sc_persian_u32(utf8_to_codepoints(caption)))
            // joiners steer shaping and are never drawn
            if (c != 0x200c && c != 0x200d) cps.insert(c);
    return {cps.begin(), cps.end()};
}

struct ttf_session {
    ttf_session() { TTF_Init(); }
    ~ttf_session() { TTF_Quit(); }
};

// A face of fonts.json: a relative one lies in the asset folder.
std::string face_path(const json& f) {
    fs::path p = f.get<std::string>();
    return (p.is_absolute() ? p : fs::path(KELVARO_ASSET_DIR) / p).string();
}

void check_slot(const json& slot, const std::string& label) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(slot.contains("files"));
    ASSERT_GT(slot["size"].get<int>(), 0);
    std::vector<TTF_Font*> chain;
    for (auto& f : slot["files"]) {
        std::string path = face_path(f);
        ASSERT_TRUE(fs::exists(path)) << path;
        TTF_Font* font = TTF_OpenFont(path.c_str(), slot["size"].get<int>());
        ASSERT_NE(font, nullptr) << path << ": " << TTF_GetError();
        chain.push_back(font);
    }
    ASSERT_FALSE(chain.empty());
    EXPECT_NE(slot["files"][0].get<std::string>().find("Vazirmatn"), std::string::npos);
    std::set<uint32_t> missing;
    for (uint32_t cp : shaped_code_points()) {
        bool found = false;
        for (TTF_Font* f : chain) found = found || TTF_GlyphIsProvided32(f, cp);
        if (!found) missing.insert(cp);
    }
    for (TTF_Font* f : chain) TTF_CloseFont(f);
    std::ostringstream m;
    for (uint32_t cp : missing) m << std::hex << " U+" << cp;
    EXPECT_TRUE(missing.empty()) << "no face draws" << m.str();
}

TEST(fonts, twelve_slots_and_the_credits_font_draw_every_shaped_character) {
    ttf_session ttf;
    json fonts = read_json(fs::path(KELVARO_ASSET_DIR) / "fonts.json");
    ASSERT_TRUE(fonts.contains("slots"));
    ASSERT_EQ(fonts["slots"].size(), 12u);
    for (size_t i = 0; i < fonts["slots"].size(); ++i) check_slot(fonts["slots"][i], "slot " + std::to_string(i));
    ASSERT_TRUE(fonts.contains("credits"));
    check_slot(fonts["credits"], "credits");
}

TEST(fonts, the_coverage_check_sees_a_missing_glyph) {
    // a private-use code point no face holds: the glyph query must answer no, or the slot check
    // above would pass on anything
    ttf_session ttf;
    json fonts = read_json(fs::path(KELVARO_ASSET_DIR) / "fonts.json");
    ASSERT_FALSE(fonts["slots"].empty());
    std::string path = face_path(fonts["slots"][0]["files"][0]);
    TTF_Font* f = TTF_OpenFont(path.c_str(), 16);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_FALSE(TTF_GlyphIsProvided32(f, 0xe000));
    EXPECT_TRUE(TTF_GlyphIsProvided32(f, 0xfeea));
    TTF_CloseFont(f);
}

}  // namespace
