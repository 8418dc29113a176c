// Every picture and sound the game's code names is built and loads: the sources are scanned for
// "spr_...", "sound_..." and "music_..." literals, each is looked up in the built assets the way the
// game looks it up, every frame of every picture draws through the game's renderer, every named
// sound decodes and is neither silent nor clipped.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/audio.h"
#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"

namespace {

namespace fs = std::filesystem;

// Literals of the asset shape that name something else: fields and keys, not pictures or sounds.
const std::map<std::string, std::string> not_assets = {
    {"sound_tutorial", "the tutorial overlay's field holding the playing voice clip"},
};

const char* const game_folders[] = {"core", "text", "ui", "menu", "training", "mines",
                                    "run", "progression", "shop", "online"};

// One asset name the code uses: an exact name, or a prefix ("sound_snag_") completed at run time
// by a number below `variants`.
struct reference {
    std::string name;
    bool prefix = false;
    bool open = false;  // completed by a text at run time: some built name must start with the prefix
    int variants = 1;
    std::string where;  // file:line of the first use
};

// True when the literal that ends at `at` is joined to a name that is not a number ("x_" + a.chaser).
bool next_is_text_join(const std::string& text, std::size_t at) {
    std::size_t i = text.find_first_not_of(" \t\n", at);
    if (i == std::string::npos || text[i] != '+') return false;
    i = text.find_first_not_of(" \t\n", i + 1);
    if (i == std::string::npos) return false;
    return text.compare(i, 14, "std::to_string") != 0 && !std::isdigit(static_cast<unsigned char>(text[i]));
}

// The asset names in one source text. A prefix literal followed by ", N" (play_variant("x_", 3))
// needs x_0 to x_{N-1}; any other prefix needs x_0.
std::vector<reference> scan_text(const std::string& text, const std::string& file) {
    static const std::regex literal(R"re("((spr|sound|music)_[A-Za-z0-9_]*)"(\s*,\s*([0-9]+))?)re");
    std::vector<reference> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        reference r;
        r.name = m[1];
        r.prefix = r.name.back() == '_';
        if (r.prefix && m[4].matched) r.variants = std::max(1, std::stoi(m[4]));
        // "spr_chaser_" + name + "_walk": completed by a text the scan cannot know.
        r.open = r.prefix && !m[4].matched && next_is_text_join(text, static_cast<std::size_t>(m.position(0) + m.length(0)));
        const auto line = std::count(text.begin(), text.begin() + m.position(0), '\n') + 1;
        r.where = file + ":" + std::to_string(line);
        out.push_back(r);
    }
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every reference in the game's sources, by name (first use kept).
std::map<std::string, reference> scan_sources() {
    std::map<std::string, reference> all;
    for (const char* folder : game_folders) {
        const fs::path dir = fs::path(KELVARO_SOURCE_DIR) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string rel = fs::relative(e.path(), KELVARO_SOURCE_DIR).string();
            for (auto& r : scan_text(read_file(e.path()), rel)) {
                if (not_assets.count(r.name)) continue;
                auto [it, fresh] = all.emplace(r.name, r);
                if (!fresh) {
                    it->second.variants = std::max(it->second.variants, r.variants);
                    it->second.open = it->second.open && r.open;  // one numbered use needs its variants
                }
            }
        }
    }
    return all;
}

// The names a reference needs: itself, or its prefix completed by each variant number.
std::vector<std::string> needed_names(const reference& r) {
    if (!r.prefix) return {r.name};
    std::vector<std::string> out;
    for (int k = 0; k < r.variants; ++k) out.push_back(r.name + std::to_string(k));
    return out;
}

// The names in a built catalogue (sprites.json or sounds.json).
std::vector<std::string> catalogue_names(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(std::string(KELVARO_ASSET_DIR) + "/" + file);
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}
const std::vector<std::string>& built_sprite_names() {
    static const std::vector<std::string> names = catalogue_names("sprites.json");
    return names;
}
const std::vector<std::string>& built_sound_names() {
    static const std::vector<std::string> names = catalogue_names("sounds.json");
    return names;
}

// What the built assets lack of the references: one line per missing name.
std::vector<std::string> missing_names(const std::map<std::string, reference>& refs,
                                       const eng::sound_catalogue& sounds) {
    std::vector<std::string> out;
    for (const auto& [name, r] : refs) {
        if (r.open) {
            const auto& names = r.name.rfind("spr_", 0) == 0 ? built_sprite_names() : built_sound_names();
            bool any = false;
            for (const auto& n : names) any = any || n.rfind(r.name, 0) == 0;
            if (!any) out.push_back(r.name + "… (" + r.where + ")");
            continue;
        }
        for (const std::string& n : needed_names(r)) {
            const bool is_sprite = n.rfind("spr_", 0) == 0;
            const bool found = is_sprite ? eng::sprite_get(n) != nullptr : sounds.find(n) != nullptr;
            if (!found) out.push_back(n + " (" + r.where + ")");
        }
    }
    return out;
}

struct built_assets : ::testing::Test {
    static void SetUpTestSuite() { eng::assets_load(KELVARO_ASSET_DIR); }
    eng::sound_catalogue sounds = eng::sound_catalogue::load(KELVARO_ASSET_DIR);
};

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += "\n  " + x;
    return s;
}

TEST_F(built_assets, every_picture_and_sound_the_code_names_is_built) {
    const auto refs = scan_sources();
    // the cue scripts name their sounds literally; a scan that finds them finds the rest
    ASSERT_TRUE(refs.count("sound_click")) << "the scan found no cue names";
    const auto missing = missing_names(refs, sounds);
    EXPECT_TRUE(missing.empty()) << "named in the code but not built:" << join(missing);
}

TEST_F(built_assets, the_scan_catches_missing_names_and_unbuilt_variants) {
    // a made-up screen that names a picture nobody drew and one variant more than was recorded
    const std::string screen =
        "draw_sprite(\"spr_fighter_stand\", 0, x, y);\n"
        "draw_sprite(\"spr_no_such_picture\", 0, x, y);\n"
        "play_variant(\"sound_hit_\", 3);\n"
        "play(\"music_menu\");\n"
        "sprite = \"spr_chaser_\" + who + \"_walk\";\n"
        "sprite = \"spr_nobody_\" + who;\n";
    std::map<std::string, reference> refs;
    for (auto& r : scan_text(screen, "screen.cpp")) refs.emplace(r.name, r);
    ASSERT_EQ(refs.size(), 6u);
    EXPECT_EQ(refs["sound_hit_"].variants, 3);
    EXPECT_EQ(refs["spr_no_such_picture"].where, "screen.cpp:2");
    EXPECT_TRUE(refs["spr_chaser_"].open);
    const auto missing = missing_names(refs, sounds);
    // a prefix completed by a name is satisfied by any picture that starts with it
    EXPECT_EQ(missing, (std::vector<std::string>{"sound_hit_2 (screen.cpp:3)",
                                                 "spr_no_such_picture (screen.cpp:2)",
                                                 "spr_nobody_… (screen.cpp:6)"}));
}

// A software canvas with the game's renderer on it, for drawing frames and reading them back.
struct canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* soft = nullptr;
    eng::sdl_renderer* r = nullptr;
    canvas(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        soft = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (soft) r = new eng::sdl_renderer(soft, false);
        eng::set_renderer(r);
    }
    ~canvas() {
        eng::set_renderer(nullptr);
        delete r;
        if (soft) SDL_DestroyRenderer(soft);
        if (surface) SDL_FreeSurface(surface);
    }
    Uint32 at(int x, int y) const {
        return static_cast<const Uint32*>(surface->pixels)[y * (surface->pitch / 4) + x] & 0xffffff;
    }
};

TEST_F(built_assets, every_frame_of_every_picture_draws_something_through_the_renderer) {
    std::ifstream in(fs::path(KELVARO_ASSET_DIR) / "sprites.json");
    const auto all = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(all.is_object());
    std::vector<std::string> blank, unloaded;
    for (const auto& [name, entry] : all.items()) {
        const eng::sprite_info* s = eng::sprite_get(name);
        ASSERT_NE(s, nullptr) << name;
        canvas c(s->width, s->height);
        ASSERT_NE(c.r, nullptr) << SDL_GetError();
        for (int k = 0; k < s->frames; ++k) {
            c.r->begin_frame();  // clears to black
            eng::draw_rectangle(0, 0, s->width, s->height, 0x030201);
            eng::draw_sprite(name, k, s->xorigin, s->yorigin);
            int drawn = 0, magenta = 0;
            for (int y = 0; y < s->height; ++y)
                for (int x = 0; x < s->width; ++x) {
                    const Uint32 p = c.at(x, y);
                    drawn += p != 0x010203;
                    magenta += p == 0xff00ff;
                }
            // an unloadable sheet draws as a magenta box over the whole frame
            if (magenta == s->width * s->height) unloaded.push_back(name);
            else if (drawn == 0) blank.push_back(name + " frame " + std::to_string(k));
            if (magenta == s->width * s->height) break;
        }
    }
    EXPECT_TRUE(unloaded.empty()) << "sheets the renderer cannot load:" << join(unloaded);
    EXPECT_TRUE(blank.empty()) << "frames that draw nothing:" << join(blank);
}

// The screen as drawn, pixel for pixel.
std::vector<Uint32> pixels_of(const canvas& c) {
    std::vector<Uint32> out(static_cast<std::size_t>(c.surface->w) * c.surface->h);
    for (int y = 0; y < c.surface->h; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(y) * c.surface->w,
                    static_cast<const Uint8*>(c.surface->pixels) + y * c.surface->pitch, c.surface->w * 4u);
    return out;
}

// A packed sheet draws exactly what its grid of whole frames drew: every frame of every packed picture,
// plain, mirrored each way, faded and tinted, in part (inside the frame and past its edges), and doubled,
// over a coloured ground, compared pixel for pixel with the same frame drawn from the grid.
TEST_F(built_assets, packed_frames_draw_what_their_grids_drew) {
    std::ifstream in(fs::path(KELVARO_ASSET_DIR) / "sprites.json");
    const auto all = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(all.is_object());
    const fs::path dir = fs::temp_directory_path() / ("kelvaro-packed-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_directory_symlink(fs::absolute(KELVARO_ASSET_DIR) / "sprites", dir / "sprites");
    fs::create_directory_symlink(fs::absolute(KELVARO_PICTURE_GRIDS), dir / "grid");
    nlohmann::json both = nlohmann::json::object();
    std::vector<std::string> packed;
    for (const auto& [name, entry] : all.items()) {
        if (!entry.contains("cells")) continue;
        packed.push_back(name);
        both[name] = entry;
        auto grid = entry;
        grid.erase("cells");
        grid["file"] = "grid/" + name + ".png";
        both[name + "_grid"] = grid;
    }
    std::ofstream(dir / "sprites.json") << both.dump();
    ASSERT_TRUE(eng::assets_load(dir.string()));
    // the animations are what packing is for
    EXPECT_NE(std::find(packed.begin(), packed.end(), "spr_fighter_punch"), packed.end());

    std::vector<std::string> differ;
    for (const std::string& name : packed) {
        const eng::sprite_info* s = eng::sprite_get(name);
        ASSERT_NE(s, nullptr) << name;
        ASSERT_FALSE(s->cells.empty()) << name;
        const int w = s->width, h = s->height, xo = int(s->xorigin), yo = int(s->yorigin), m = 20;
        using draw = std::function<void(const std::string&, int)>;
        const std::vector<std::pair<const char*, draw>> ways = {
            {"plain", [&](const std::string& n, int k) { eng::draw_sprite(n, k, xo + m, yo + m); }},
            {"mirrored", [&](const std::string& n, int k) { eng::draw_sprite(n, k, w - xo + m, yo + m, -1, 1); }},
            {"upside down", [&](const std::string& n, int k) { eng::draw_sprite(n, k, xo + m, h - yo + m, 1, -1); }},
            {"faded", [&](const std::string& n, int k) { eng::draw_sprite(n, k, xo + m, yo + m, 1, 1, 0, 0x40ff80, 0.5); }},
            {"in part", [&](const std::string& n, int k) { eng::draw_sprite_part(n, k, w / 4, h / 3, w / 2, h / 2, m, m); }},
            {"past its edges", [&](const std::string& n, int k) { eng::draw_sprite_part(n, k, -5, -7, w + 10, h + 14, m, m); }},
        };
        canvas c(w + 2 * m, h + 2 * m);
        ASSERT_NE(c.r, nullptr) << SDL_GetError();
        auto shot = [&](const draw& d, const std::string& n, int k) {
            c.r->begin_frame();
            eng::draw_rectangle(0, 0, w + 2 * m, h + 2 * m, 0x996633);
            d(n, k);
            c.r->end_frame();
            return pixels_of(c);
        };
        for (int k = 0; k < s->frames && differ.size() < 20; ++k)
            for (const auto& [way, d] : ways)
                if (shot(d, name, k) != shot(d, name + "_grid", k))
                    differ.push_back(name + " frame " + std::to_string(k) + " " + way);
        canvas big(2 * w + 2 * m, 2 * h + 2 * m);
        auto doubled = [&](const std::string& n) {
            big.r->begin_frame();
            eng::draw_rectangle(0, 0, 2 * w + 2 * m, 2 * h + 2 * m, 0x996633);
            eng::draw_sprite(n, s->frames / 2, 2 * xo + m, 2 * yo + m, 2, 2);
            big.r->end_frame();
            return pixels_of(big);
        };
        if (doubled(name) != doubled(name + "_grid")) differ.push_back(name + " doubled");
    }
    eng::assets_load(KELVARO_ASSET_DIR);
    fs::remove_all(dir);
    EXPECT_TRUE(differ.empty()) << "drawn otherwise from the packed sheet:" << join(differ);
}

// A small grid of 20×16 frames, two a row, RGBA as rows of bytes.
struct grid_picture {
    int w = 40, h = 32;
    std::vector<unsigned char> rgba = std::vector<unsigned char>(40 * 32 * 4, 0);
    void put(int frame, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
        unsigned char* p = &rgba[((frame / 2 * 16 + y) * w + frame % 2 * 20 + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    bool write(const fs::path& path) const {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = w;
        img.height = h;
        img.format = PNG_FORMAT_RGBA;
        return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    }
};

// The pack tool on a made-up grid: a frame with a faint pixel apart, the same frame again, a clear frame and
// one touching all four edges of its cell; then a grid it is not worth packing, which is copied as it is.
TEST_F(built_assets, the_pack_tool_keeps_what_frames_show_once_each) {
    const fs::path dir = fs::temp_directory_path() / ("kelvaro-pack-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sprites");
    grid_picture g;
    for (int y = 4; y < 8; ++y)
        for (int x = 5; x < 10; ++x) g.put(0, x, y, 200, 30, 30, 255);
    g.put(0, 12, 10, 10, 200, 10, 90);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) g.put(1, x, y, g.rgba[(y * 40 + x) * 4], g.rgba[(y * 40 + x) * 4 + 1],
                                          g.rgba[(y * 40 + x) * 4 + 2], g.rgba[(y * 40 + x) * 4 + 3]);
    g.put(3, 0, 0, 0, 0, 255, 255);
    g.put(3, 19, 15, 0, 0, 255, 255);
    ASSERT_TRUE(g.write(dir / "grid.png"));
    auto pack = [&](const std::string& in, const std::string& out) {
        const std::string cmd = std::string("'") + KELVARO_PACK_TOOL + "' '" + (dir / in).string() + "' '" +
                                (dir / out).string() + "' 20 16 4 2 > '" + (dir / "cells.json").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(dir / "cells.json");
        return nlohmann::json::parse(f, nullptr, false);
    };
    const auto packed = pack("grid.png", "sprites/packed.png");
    ASSERT_TRUE(packed.value("packed", false)) << packed.dump();
    const auto& cells = packed["cells"];
    ASSERT_EQ(cells.size(), 4u);
    // frame 0 keeps (5..12, 4..10) and a clear pixel round it; frame 1 is frame 0's rectangle
    EXPECT_EQ(cells[0][2], 10);
    EXPECT_EQ(cells[0][3], 9);
    EXPECT_EQ(cells[0][4], 4);
    EXPECT_EQ(cells[0][5], 3);
    EXPECT_EQ(cells[1], cells[0]);
    EXPECT_EQ(cells[2], nlohmann::json::parse("[0,0,0,0,0,0]"));
    EXPECT_EQ(cells[3][2], 20);
    EXPECT_EQ(cells[3][3], 16);
    EXPECT_EQ(cells[3][4], 0);
    EXPECT_EQ(cells[3][5], 0);

    // Through the game's drawing: each frame is its grid cell, the clear frame draws nothing at all.
    nlohmann::json table = {{"spr_packed", {{"file", "sprites/packed.png"}, {"frames", 4}, {"width", 20}, {"height", 16},
                                            {"columns", 2}, {"xorigin", 10}, {"yorigin", 15}, {"cells", cells}}},
                            {"spr_grid", {{"file", "grid.png"}, {"frames", 4}, {"width", 20}, {"height", 16},
                                          {"columns", 2}, {"xorigin", 10}, {"yorigin", 15}}}};
    std::ofstream(dir / "sprites.json") << table.dump();
    ASSERT_TRUE(eng::assets_load(dir.string()));
    {
        canvas c(40, 30);
        auto shot = [&](const std::string& n, int k, double xs) {
            c.r->begin_frame();
            eng::draw_rectangle(0, 0, 40, 30, 0x336699);
            eng::draw_sprite(n, k, 20, 20, xs, 1);
            c.r->end_frame();
            return pixels_of(c);
        };
        for (int k = 0; k < 4; ++k)
            for (double xs : {1.0, -1.0}) EXPECT_EQ(shot("spr_packed", k, xs), shot("spr_grid", k, xs)) << "frame " << k;
        c.r->begin_frame();
        eng::draw_rectangle(0, 0, 40, 30, 0x336699);
        const auto ground = pixels_of(c);
        EXPECT_EQ(shot("spr_packed", 2, 1), ground);
    }
    eng::assets_load(KELVARO_ASSET_DIR);

    // Four different frames each covering its whole cell: nothing to gain, so the grid comes through byte
    // for byte.
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) g.put(k, x, y, static_cast<unsigned char>(40 * k), 9, 9, 255);
    ASSERT_TRUE(g.write(dir / "full.png"));
    const auto copied = pack("full.png", "full_out.png");
    EXPECT_FALSE(copied.value("packed", true)) << copied.dump();
    EXPECT_EQ(read_file(dir / "full.png"), read_file(dir / "full_out.png"));
    fs::remove_all(dir);
}

TEST_F(built_assets, every_named_sound_decodes_and_is_neither_silent_nor_clipped) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    std::vector<std::string> bad;
    for (const auto& [name, r] : scan_sources()) {
        if (r.name.rfind("spr_", 0) == 0) continue;
        for (const std::string& n : needed_names(r)) {
            const eng::sound_info* info = sounds.find(n);
            if (!info) continue;  // reported by the test above
            Mix_Chunk* chunk = Mix_LoadWAV(sounds.path_of(*info).c_str());
            if (!chunk) {
                bad.push_back(n + ": " + Mix_GetError());
                continue;
            }
            const auto* pcm = reinterpret_cast<const Sint16*>(chunk->abuf);
            const std::size_t count = chunk->alen / sizeof(Sint16);
            int peak = 0;
            std::size_t at_full = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const int v = std::abs(int(pcm[i]));
                peak = std::max(peak, v);
                at_full += v >= 32767;
            }
            Mix_FreeChunk(chunk);
            const double peak_db = peak ? 20 * std::log10(peak / 32768.0) : -120;
            if (count == 0 || peak_db < -30) bad.push_back(n + ": silent (peak " + std::to_string(peak_db) + " dBFS)");
            else if (at_full > 0) bad.push_back(n + ": clipped");
        }
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_TRUE(bad.empty()) << join(bad);
}

}  // namespace
