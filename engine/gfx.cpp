// The sprite and font tables of the built assets, the drawing front end, letterboxing and particles.
#include "engine/gfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace eng {
namespace {

// Borrowed, not owned: nothing here deletes it, so it must outlive its use or be replaced through
// set_renderer. While it is null the draw calls return without effect.
renderer* current = nullptr;
// A scene announced before any renderer was made, and the sprites of its first screen.
std::string expected_scene;
// Kept as names, not sheets, because they may be announced before a renderer exists; set_renderer
// looks them up when it hands them over.
std::vector<std::string> expected_sprites;
constexpr int screen_bytes = screen_w * screen_h * 4;
// Set at the start of assets_load, before fonts.json is read, because slot_from puts it in front
// of relative face paths.
std::string folder;
// sprite_get hands out pointers into this table, so they hold only until assets_load clears it.
std::unordered_map<std::string, sprite_info> sprites;
std::set<std::string> reported;
// One entry more than font_slots, so font_slots itself is a valid index; default_slots and
// font_get both count it in.
font_slot slots[font_slots + 1];
bool slots_ready = false;

#ifndef KELVARO_NPM_DIR
#define KELVARO_NPM_DIR ""
#endif

// Vazirmatn from the npm set, then Debian's Noto Sans Arabic, then DejaVu Sans.
std::vector<std::string> default_chain(bool bold) {
    std::vector<std::string> chain;
    std::string npm = KELVARO_NPM_DIR;
    // With no folder configured the face path would start at the file system root, so the entry is
    // left out.
    if (!npm.empty())
        chain.push_back(npm + (bold ? "/vazirmatn/fonts/ttf/Vazirmatn-Bold.ttf"
                                    : "/vazirmatn/fonts/ttf/Vazirmatn-Regular.ttf"));
    chain.push_back(bold ? "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf"
                         : "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
    chain.push_back(bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                         : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return chain;
}

// Fills every slot, so assets_load can run it first and let fonts.json replace only the slots and
// properties it names.
void default_slots() {
    slots_ready = true;
    static const int sizes[font_slots + 1] = {14, 16, 18, 20, 22, 24, 26, 28, 30, 34, 40, 48, 24};
    for (int i = 0; i <= font_slots; ++i) {
        // Slots from 4 up are bold, the credits slot excepted: slot 3 is regular at size 20, slot
        // 4 bold at 22.
        slots[i].files = default_chain(i >= 4 && i != font_credits);
        slots[i].size = sizes[i];
    }
}

// A file that cannot be opened gives false silently; one that opens but does not parse also gives
// false, with a message on stderr.
bool read_json(const std::string& path, nlohmann::json& out) {
    std::ifstream in(path);
    if (!in) return false;
    // The last argument turns exceptions off, so bad input comes back as a discarded value, which
    // the next check catches.
    out = nlohmann::json::parse(in, nullptr, false);
    if (out.is_discarded()) {
        std::fprintf(stderr, "kelvaro: %s is not valid JSON\n", path.c_str());
        return false;
    }
    return true;
}

// Starts from the fallback and replaces only what the JSON gives in usable form, so a partial
// entry keeps the rest of its defaults.
font_slot slot_from(const nlohmann::json& j, const font_slot& fallback) {
    font_slot s = fallback;
    if (!j.is_object()) return s;
    if (j.contains("files") && j["files"].is_array()) {
        std::vector<std::string> files;
        // A relative face lies in the asset folder (the faces that ship with the game).
        for (const auto& f : j["files"])
            if (f.is_string()) {
                std::string file = f.get<std::string>();
                // With the folder "assets", "a.ttf" becomes "assets/a.ttf"; an absolute path stays
                // as it is, and so does an empty one, tested first so that file[0] is a real
                // character.
                files.push_back(file.empty() || file[0] == '/' ? file : folder + "/" + file);
            }
        // A list without a single string keeps the fallback faces instead of leaving the slot with
        // none.
        if (!files.empty()) s.files = files;
    }
    if (j.contains("size") && j["size"].is_number()) s.size = std::max(1, j["size"].get<int>());
    return s;
}

// A packed sheet's frame rectangles: one a frame, each six whole numbers; anything else (which the
// build never writes) is reported and leaves the sheet read as a grid.
std::vector<sprite_cell> cells_from(const nlohmann::json& v, const sprite_info& s) {
    std::vector<sprite_cell> out;
    auto it = v.find("cells");
    if (it == v.end()) return out;
    // The count must match exactly, since the draw functions index the cells by a frame number
    // below s.frames without a further check.
    bool ok = it->is_array() && it->size() == static_cast<std::size_t>(s.frames);
    for (std::size_t k = 0; ok && k < it->size(); ++k) {
        const auto& c = (*it)[k];
        ok = c.is_array() && c.size() == 6;
        // The range is tested on the wide type before the values are narrowed to int; 0 and 65536
        // are both accepted.
        for (std::size_t i = 0; ok && i < 6; ++i) ok = c[i].is_number_integer() && c[i].get<long long>() >= 0 &&
                                                       c[i].get<long long>() <= 1 << 16;
        if (ok) out.push_back({c[0].get<int>(), c[1].get<int>(), c[2].get<int>(), c[3].get<int>(),
                               c[4].get<int>(), c[5].get<int>()});
    }
    // One bad frame discards the whole list, because a shorter one would no longer line up with
    // the frame numbers.
    if (!ok) {
        std::fprintf(stderr, "kelvaro: %s: frame cells unreadable\n", s.file.c_str());
        out.clear();
    }
    return out;
}

// The velocities, grow and fade are amounts per particles_step call, not per second.
struct particle {
    int kind;  // 0 soft blob, 1 ring
    double x, y, vx, vy;
    double radius, grow;
    int colour;
    double alpha, fade;
};
std::vector<particle> live_particles;
// Its own generator, so effects never move the game's random sequence.
std::minstd_rand particle_random(12345);

// Uniform from lo to hi, both ends possible. Multiplying by the double range first keeps the
// division from being a whole-number one.
double particle_real(double lo, double hi) {
    return lo + (hi - lo) * (particle_random() - particle_random.min()) /
                    double(particle_random.max() - particle_random.min());
}

}  // namespace

// Replaces the sprite table and the font slots, and returns true when at least one of the two JSON
// files was read as an object. Sprite pointers obtained before the call are no longer valid after
// it.
bool assets_load(const std::string& dir) {
    folder = dir;
    sprites.clear();
    // Forgetting the reported names lets a sprite that is still absent after a reload be reported
    // again.
    reported.clear();
    default_slots();
    bool any = false;
    nlohmann::json j;
    if (read_json(dir + "/sprites.json", j) && j.is_object()) {
        any = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const auto& v = it.value();
            if (!v.is_object()) continue;
            sprite_info s;
            s.file = v.value("file", std::string());
            // At least one frame, and below at least one column, keeps the remainders and
            // divisions of the draw functions away from zero.
            s.frames = std::max(1, v.value("frames", 1));
            s.width = v.value("width", 0);
            s.height = v.value("height", 0);
            s.columns = std::max(1, v.value("columns", 1));
            s.xorigin = v.value("xorigin", 0.0);
            s.yorigin = v.value("yorigin", 0.0);
            // Must follow the file and frames fields: cells_from checks the count against frames
            // and names the file in its message.
            s.cells = cells_from(v, s);
            sprites[it.key()] = s;
        }
    }
    if (read_json(dir + "/fonts.json", j) && j.is_object()) {
        any = true;
        if (j.contains("slots") && j["slots"].is_array())
            for (int i = 0; i < font_slots && i < static_cast<int>(j["slots"].size()); ++i)
                slots[i] = slot_from(j["slots"][i], slots[i]);
        if (j.contains("credits")) slots[font_credits] = slot_from(j["credits"], slots[font_credits]);
    }
    return any;
}

const std::string& asset_dir() { return folder; }

// Returns null for an unknown name and reports it only the first time, so a sprite drawn every
// frame does not flood stderr.
const sprite_info* sprite_get(const std::string& name) {
    auto it = sprites.find(name);
    if (it != sprites.end()) return &it->second;
    if (reported.insert(name).second) std::fprintf(stderr, "kelvaro: missing sprite %s\n", name.c_str());
    return nullptr;
}

int sprite_frames(const std::string& name) {
    const sprite_info* s = sprite_get(name);
    return s ? s->frames : 1;
}

const font_slot& font_get(int slot) {
    // Text may be measured before assets_load has run; the defaults are then built on first use.
    if (!slots_ready) default_slots();
    if (slot < 0 || slot > font_slots) slot = 0;
    return slots[slot];
}

// Also delivers a scene announced earlier. The names are looked up at this point, so the sprite
// table must be loaded by then or their sheets are left out.
void set_renderer(renderer* r) {
    current = r;
    if (current && !expected_scene.empty()) {
        std::vector<const sprite_info*> sheets;
        for (const std::string& name : expected_sprites)
            if (const sprite_info* s = sprite_get(name)) sheets.push_back(s);
        current->expect(expected_scene, sheets);
        // Clearing the name makes the delivery happen once; setting a renderer again passes
        // nothing until sheets_expect announces another scene.
        expected_scene.clear();
    }
}
renderer* current_renderer() { return current; }

namespace {

// The frame of a picture that shows for a frame number: counted round, and the first for a number that
// is not finite; no value of frame reaches an integer cast out of range.
int frame_index(double frame, int frames) {
    if (frames <= 0 || !std::isfinite(frame)) return 0;
    // With 4 frames, 4.7 floors to 4 and gives 0. fmod keeps the sign, so -1 stays -1 and the next
    // line lifts it to 3.
    double k = std::fmod(std::floor(frame), static_cast<double>(frames));
    if (k < 0) k += frames;
    return static_cast<int>(k);
}

}  // namespace

void draw_sprite(const std::string& name, double frame, double x, double y, double xscale, double yscale,
                 double angle, int colour, double alpha) {
    if (!current) return;
    const sprite_info* s = sprite_get(name);
    if (!s) {
        // An unknown sprite is passed on with a null sheet as a 32 by 32 placeholder centred on x,
        // y, so renderers must accept null here.
        current->sprite(nullptr, name, 0, 0, 32, 32, x, y, 16, 16, xscale, yscale, angle, colour, alpha);
        return;
    }
    const int k = frame_index(frame, s->frames);
    if (!s->cells.empty()) {
        const sprite_cell& c = s->cells[static_cast<std::size_t>(k)];
        // A cell of no size is a blank frame and draws nothing. The origin moves by the cell's
        // offset: an origin of 32 with dx 10 becomes 22, so the picture stands where the uncut
        // frame would.
        if (c.w > 0 && c.h > 0)
            current->sprite(s, name, c.x, c.y, c.w, c.h, x, y, s->xorigin - c.dx, s->yorigin - c.dy, xscale,
                            yscale, angle, colour, alpha);
        return;
    }
    // Frames run row by row: with 4 columns of 64 by 64, frame 6 lies at column 2, row 1, so at
    // 128, 64.
    const int sx = (k % s->columns) * s->width, sy = (k / s->columns) * s->height;
    current->sprite(s, name, sx, sy, s->width, s->height, x, y, s->xorigin, s->yorigin, xscale, yscale,
                    angle, colour, alpha);
}

// Here x, y is where the part's top left corner lands; the sprite's origin is ignored and there is
// no rotation.
void draw_sprite_part(const std::string& name, double frame, double left, double top, double width,
                      double height, double x, double y, double xscale, double yscale, int colour,
                      double alpha) {
    if (!current) return;
    const sprite_info* s = sprite_get(name);
    if (!s) {
        current->sprite(nullptr, name, 0, 0, 32, 32, x, y, 0, 0, xscale, yscale, 0, colour, alpha);
        return;
    }
    // The part is cut to the frame, and an empty part draws nothing.
    double l = std::clamp(left, 0.0, double(s->width)), t = std::clamp(top, 0.0, double(s->height));
    // Both edges are cut separately: left -10 with width 30 gives l = 0 and r = 20, so 20 pixels
    // are drawn, starting 10 * xscale further right.
    double r = std::clamp(left + width, 0.0, double(s->width));
    double b = std::clamp(top + height, 0.0, double(s->height));
    int w = static_cast<int>(std::lround(r - l)), h = static_cast<int>(std::lround(b - t));
    if (w <= 0 || h <= 0) return;
    const int k = frame_index(frame, s->frames);
    int fx = static_cast<int>(std::lround(l)), fy = static_cast<int>(std::lround(t));  // in frame pixels
    if (s->cells.empty()) {
        current->sprite(s, name, (k % s->columns) * s->width + fx, (k / s->columns) * s->height + fy, w, h,
                        x + (l - left) * xscale, y + (t - top) * yscale, 0, 0, xscale, yscale, 0, colour, alpha);
        return;
    }
    // A packed frame holds only its cell: the part is cut to it, and moved by what was cut.
    const sprite_cell& c = s->cells[static_cast<std::size_t>(k)];
    // The overlap of part and cell, in frame pixels. A cell covering 8 to 28 and a part covering 0
    // to 16 leave 8 to 16: 8 pixels from the cell's left edge, drawn 8 * xscale further right.
    const int x0 = std::max(fx, c.dx), y0 = std::max(fy, c.dy);
    const int x1 = std::min(fx + w, c.dx + c.w), y1 = std::min(fy + h, c.dy + c.h);
    if (x1 <= x0 || y1 <= y0) return;
    current->sprite(s, name, c.x + x0 - c.dx, c.y + y0 - c.dy, x1 - x0, y1 - y0,
                    x + (l - left + (x0 - fx)) * xscale, y + (t - top + (y0 - fy)) * yscale, 0, 0, xscale,
                    yscale, 0, colour, alpha);
}

namespace {

// The sheets of these sprites, those with none passed over.
std::vector<const sprite_info*> sheets_of(const std::vector<std::string>& sprites) {
    // The parameter hides the table of the same name, so the lookup goes through sprite_get, which
    // also reports unknown names.
    std::vector<const sprite_info*> sheets;
    for (const std::string& name : sprites)
        if (const sprite_info* s = sprite_get(name)) sheets.push_back(s);
    return sheets;
}

}  // namespace

void sheets_let_go(const std::vector<std::string>& sprites) {
    if (current) current->let_go(sheets_of(sprites));
}

void sheets_preload(const std::vector<std::string>& sprites) {
    if (current) current->preload(sheets_of(sprites));
}

bool sheets_decode_ahead(const std::vector<std::string>& sprites) {
    // Without a renderer there is nothing to decode, so the answer is true.
    return current ? current->decode_ahead(sheets_of(sprites)) : true;
}

// Stores the announcement first, then runs set_renderer on the present renderer to deliver it at
// once. Without one it waits, and a later announcement replaces it.
void sheets_expect(const std::string& scene, const std::vector<std::string>& sprites) {
    expected_scene = scene;
    expected_sprites = sprites;
    if (current) set_renderer(current);
}

void draw_rectangle(double x1, double y1, double x2, double y2, int colour, double alpha) {
    if (current) current->rectangle(x1, y1, x2, y2, colour, alpha);
}

void draw_text(int slot, double x, double y, const std::string& text, int halign, int valign, double xscale,
               double yscale, double angle, int colour, double alpha) {
    if (current && !text.empty()) current->text(slot, x, y, text, halign, valign, xscale, yscale, angle, colour, alpha);
}

// Gives 0 without a renderer, so a layout measured that early collapses.
double text_width(int slot, const std::string& text) { return current ? current->text_width(slot, text) : 0; }
double text_height(int slot, const std::string& text) { return current ? current->text_height(slot, text) : 0; }
void text_ahead(int slot, const std::string& text) {
    if (current && !text.empty()) current->text_ahead(slot, text);
}

// 0 stands for no image; draw_image and image_release ignore it, so a failed capture needs no
// check by the caller.
image_id screen_capture() { return current ? current->capture() : 0; }

void draw_image(image_id image, double x, double y, double xscale, double yscale, double alpha) {
    if (current && image > 0) current->image(image, x, y, xscale, yscale, alpha);
}

void image_release(image_id image) {
    if (current && image > 0) current->release(image);
}

bool screen_save_png(const std::string& path) { return current && current->save_png(path); }

texture_stats live_textures() { return current ? current->textures() : texture_stats{}; }

void effect_ring(double x, double y, int colour, double size) {
    // At size 1 the radius starts at 6 and grows by 2.2 a step while alpha falls by 1/20, so the
    // ring lasts about 20 steps and ends near radius 50.
    live_particles.push_back({1, x, y, 0, 0, 6 * size, 2.2 * size, colour, 1.0, 1.0 / 20});
}

// Scatters seven blobs within 14 * size of the point. They drift outwards and up, as y grows
// downwards, and fade from 0.9 in roughly 22 to 33 steps.
void effect_smoke(double x, double y, int colour, double size) {
    for (int i = 0; i < 7; ++i) {
        const double a = particle_real(0, 2 * M_PI), d = particle_real(0, 14) * size;
        live_particles.push_back({0, x + std::cos(a) * d, y + std::sin(a) * d, std::cos(a) * 0.6 * size,
                                  -particle_real(0.4, 1.2) * size, particle_real(9, 16) * size, 0.35 * size,
                                  colour, 0.9, 1.0 / particle_real(24, 36)});
    }
}

void particles_step() {
    for (auto& p : live_particles) {
        p.x += p.vx;
        p.y += p.vy;
        p.radius += p.grow;
        p.alpha -= p.fade;
    }
    // Runs after the fade, so a particle that has reached zero is never drawn; the survivors keep
    // their order.
    live_particles.erase(std::remove_if(live_particles.begin(), live_particles.end(),
                                        [](const particle& p) { return p.alpha <= 0; }),
                         live_particles.end());
}

// Changes no particle, so drawing again without a step gives the same picture.
void particles_draw() {
    if (!current) return;
    for (const auto& p : live_particles) current->blob(p.kind, p.x, p.y, p.radius, p.colour, p.alpha);
}

void particles_clear() { live_particles.clear(); }
std::size_t particles_count() { return live_particles.size(); }

view_rect letterbox(int window_w, int window_h, int logical_w, int logical_h) {
    view_rect v;
    if (window_w <= 0 || window_h <= 0 || logical_w <= 0 || logical_h <= 0) {
        // An empty view is the sign window_to_logical tests for before it divides by the size.
        v.w = v.h = 0;
        return v;
    }
    // The larger scale that still fits both ways; the bars share the rest evenly.
    if (static_cast<long long>(window_w) * logical_h <= static_cast<long long>(window_h) * logical_w) {
        // The width is the limit: a 1000 by 1000 window for a 500 by 250 picture gives 1000 by
        // 500, with bars of 250 above and below.
        v.w = window_w;
        v.h = static_cast<int>(static_cast<long long>(window_w) * logical_h / logical_w);
    } else {
        v.h = window_h;
        v.w = static_cast<int>(static_cast<long long>(window_h) * logical_w / logical_h);
    }
    // Halving whole numbers drops the remainder, so an odd leftover puts the extra pixel on the
    // right or bottom bar.
    v.x = (window_w - v.w) / 2;
    v.y = (window_h - v.h) / 2;
    return v;
}

// Returns whether the point lies on the picture. lx and ly are written in every case, so a caller
// that ignores the result still gets a position within the logical area.
bool window_to_logical(const view_rect& view, double wx, double wy, double& lx, double& ly, int logical_w,
                       int logical_h) {
    if (view.w <= 0 || view.h <= 0) {
        lx = ly = 0;
        return false;
    }
    // With the view at 0, 250 sized 1000 by 500 and a logical 500 by 250, the window point 500,
    // 500 maps to 250, 125.
    lx = (wx - view.x) * logical_w / view.w;
    ly = (wy - view.y) * logical_h / view.h;
    const bool inside = lx >= 0 && ly >= 0 && lx < logical_w && ly < logical_h;
    if (!inside) {
        lx = std::clamp(lx, 0.0, double(logical_w - 1));
        ly = std::clamp(ly, 0.0, double(logical_h - 1));
    }
    return inside;
}

double null_renderer::text_width(int slot, const std::string& text) {
    // Counts code points, not bytes, so Persian measures like Latin.
    std::size_t n = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are skipped: two Persian letters take
    // four bytes but count as 2, which at size 20 measures 20.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n * font_get(slot).size * 0.5;
}

image_id null_renderer::capture() {
    // Only the id is kept, no pixels; ids count upwards, so a released one is not handed out
    // again.
    held_.insert(++next_);
    return next_;
}

void null_renderer::release(image_id image) { held_.erase(image); }

// Counts each held capture as a full screen of four-byte pixels, so captures that were not
// released show in the figures.
texture_stats null_renderer::textures() const {
    texture_stats t;
    t.count = t.images = held_.size();
    t.bytes = held_.size() * std::size_t(screen_bytes);
    return t;
}

// Depends on the slot alone, so line breaks add nothing: size 20 gives 25 for any text.
double null_renderer::text_height(int slot, const std::string&) { return font_get(slot).size * 1.25; }

}  // namespace eng
