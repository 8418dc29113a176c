// Pictures, texts, screen captures and particles, drawn on the 800×480 logical screen through a backend.
// Coordinates are logical pixels; colours are 24-bit with red in the lowest byte; alpha runs 0..1;
// angles are degrees, counter-clockwise. Texts are drawn left to right exactly as given (no shaping).
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/screen.h"

namespace eng {

// Where a packed frame lies: the rectangle (x, y, w, h) of the sheet holding what the frame shows, and
// the frame pixel (dx, dy) its top-left corner stands for; the rest of the frame is clear. A frame that
// shows nothing has w = h = 0.
struct sprite_cell {
    int x = 0, y = 0, w = 0, h = 0, dx = 0, dy = 0;
};

// One sprite sheet of the built assets. Every frame is width×height with the origin the point of it that
// sits at the drawing position. Frame k is the cell at column k % columns, row k / columns of the sheet,
// or, when `cells` is given (one a frame), that cell's rectangle.
struct sprite_info {
    std::string file;  // relative to the asset folder
    int frames = 1, width = 0, height = 0, columns = 1;
    double xorigin = 0, yorigin = 0;
    std::vector<sprite_cell> cells;
};

// One font slot: the fallback chain of font files and the pixel size.
struct font_slot {
    std::vector<std::string> files;
    int size = 24;
};

// Number of font slots; slot 12 is the credits face.
constexpr int font_slots = 12;
constexpr int font_credits = 12;

// Reads sprites.json and fonts.json from the asset folder (missing files leave built-in fallbacks);
// false when the folder has neither.
bool assets_load(const std::string& dir);
// The asset folder last loaded.
const std::string& asset_dir();
// The sprite's sheet, or null when the name is unknown (reported once on stderr).
const sprite_info* sprite_get(const std::string& name);
// Number of frames of a sprite (1 for an unknown one).
int sprite_frames(const std::string& name);
// The font slot (0..11, or font_credits); the fallbacks when fonts.json did not give it.
const font_slot& font_get(int slot);

// Draws frame `frame` (wrapped) of a sprite with its origin at (x, y); an unknown name draws a magenta box.
void draw_sprite(const std::string& name, double frame, double x, double y, double xscale = 1,
                 double yscale = 1, double angle = 0, int colour = 0xffffff, double alpha = 1);
// Draws the part (left, top, width, height) of a frame, in frame pixels, with its top-left corner at (x, y).
void draw_sprite_part(const std::string& name, double frame, double left, double top, double width,
                      double height, double x, double y, double xscale = 1, double yscale = 1,
                      int colour = 0xffffff, double alpha = 1);
// Fills the rectangle from (x1, y1) to (x2, y2).
void draw_rectangle(double x1, double y1, double x2, double y2, int colour, double alpha = 1);
// Draws a text in a font slot; halign 0 left, 1 centre, 2 right; valign 0 top, 1 middle, 2 bottom.
void draw_text(int slot, double x, double y, const std::string& text, int halign = 0, int valign = 0,
               double xscale = 1, double yscale = 1, double angle = 0, int colour = 0xffffff,
               double alpha = 1);
// The unscaled size of a text in a font slot, in pixels.
double text_width(int slot, const std::string& text);
double text_height(int slot, const std::string& text);
// Makes a text's picture now, drawing nothing, so that the first frame to draw it finds it made.
void text_ahead(int slot, const std::string& text);

// A captured picture of the screen.
using image_id = int;
// Copies the screen as last drawn into a new image (blank without a rasteriser).
image_id screen_capture();
// Draws an image with its top-left corner at (x, y).
void draw_image(image_id image, double x, double y, double xscale = 1, double yscale = 1,
                double alpha = 1);
// Frees a captured image; an unknown or released id is ignored.
void image_release(image_id image);
// Writes the screen as last drawn to a PNG file; false when nothing is rasterised or the file fails.
bool screen_save_png(const std::string& path);

// A ring burst at (x, y): a ring that widens and fades, drawn above the scene.
void effect_ring(double x, double y, int colour, double size = 1);
// A smoke puff at (x, y): a few soft blobs that drift up and fade, drawn above the scene.
void effect_smoke(double x, double y, int colour, double size = 1);

// Where the logical screen sits in a window of the given size: scaled to fit, centred, the rest black.
struct view_rect {
    int x = 0, y = 0, w = screen_w, h = screen_h;
};
view_rect letterbox(int window_w, int window_h, int logical_w = screen_w, int logical_h = screen_h);
// Maps a window pixel to the logical screen; false when it lies in the black bars (the point is then
// clamped to the screen's edge).
bool window_to_logical(const view_rect& view, double wx, double wy, double& lx, double& ly,
                       int logical_w = screen_w, int logical_h = screen_h);

// The textures a renderer holds now: how many, and their pixel bytes (width × height × 4 each).
struct texture_stats {
    std::size_t count = 0, bytes = 0;
    std::size_t images = 0;  // of them, captured screens
};
// What the current renderer holds (nothing without one).
texture_stats live_textures();

// What the backends implement. The drawing functions above forward to the current one.
class renderer {
public:
    virtual ~renderer() = default;
    // Starts a frame (clears to black) and ends it (the screen as last drawn is what a capture copies).
    virtual void begin_frame() = 0;
    virtual void end_frame() = 0;
    // A sprite cell (sx, sy, sw, sh in sheet pixels) drawn with the point (ox, oy) of the cell at (x, y).
    virtual void sprite(const sprite_info* info, const std::string& name, int sx, int sy, int sw, int sh,
                        double x, double y, double ox, double oy, double xscale, double yscale,
                        double angle, int colour, double alpha) = 0;
    virtual void rectangle(double x1, double y1, double x2, double y2, int colour, double alpha) = 0;
    virtual void text(int slot, double x, double y, const std::string& text, int halign, int valign,
                      double xscale, double yscale, double angle, int colour, double alpha) = 0;
    virtual double text_width(int slot, const std::string& text) = 0;
    virtual double text_height(int slot, const std::string& text) = 0;
    // Makes a text's picture ahead of its first drawing (a renderer that keeps none has nothing to do).
    virtual void text_ahead(int /*slot*/, const std::string& /*text*/) {}
    virtual image_id capture() = 0;
    virtual void image(image_id image, double x, double y, double xscale, double yscale, double alpha) = 0;
    virtual void release(image_id image) = 0;
    // A soft disc (kind 0) or a ring (kind 1) of the given radius, centred at (x, y).
    virtual void blob(int kind, double x, double y, double radius, int colour, double alpha) = 0;
    // Writes the screen as last drawn to a PNG file; false when this renderer has no pixels to write.
    virtual bool save_png(const std::string&) { return false; }
    // The textures held now.
    virtual texture_stats textures() const { return {}; }
    // A scene was built (a restart too), its entities showing these sheets: the pictures it needs may be
    // loaded now rather than while it plays, and those no scene needs may go.
    virtual void scene_built(const std::string& /*scene*/, const std::vector<const sprite_info*>& /*sheets*/) {}
    // The scene will not show these sheets again: their memory may go now. One drawn after all loads again.
    virtual void let_go(const std::vector<const sprite_info*>& /*sheets*/) {}
    // A scene not shown yet will come after the ones shown now and put these sheets on its first screen:
    // they may be decoded ahead while the scenes before it stand idle, and kept until it comes.
    virtual void expect(const std::string& /*scene*/, const std::vector<const sprite_info*>& /*sheets*/) {}
    // Decodes these sheets now, before anything draws them (the browser's start, a frame a step).
    virtual void preload(const std::vector<const sprite_info*>& /*sheets*/) {}
    // Decodes one of these sheets not decoded yet, in a frame that has decoded nothing else; true once
    // all are (at once for a renderer without a frame budget).
    virtual bool decode_ahead(const std::vector<const sprite_info*>& /*sheets*/) { return true; }
};

// Tells the renderer that the scene being shown is done with these sprites' sheets (the run once the
// fighter has fallen): their memory may go before the pictures that come next are loaded.
void sheets_let_go(const std::vector<std::string>& sprites);

// Tells the renderer (the next one made, when there is none yet) that `scene` comes later and its first
// screen shows these sprites' sheets, so they may be ready before it is built.
void sheets_expect(const std::string& scene, const std::vector<std::string>& sprites);

// Has the renderer decode these sprites' sheets now.
void sheets_preload(const std::vector<std::string>& sprites);
// Has the renderer decode these sprites' sheets a frame a sheet; true once they all are.
bool sheets_decode_ahead(const std::vector<std::string>& sprites);

// Makes a renderer the one the drawing functions use (null for none: drawing does nothing).
void set_renderer(renderer* r);
renderer* current_renderer();

// A renderer that rasterises nothing: every call is accepted, texts measure by a fixed width per character,
// captures are blank images.
class null_renderer : public renderer {
public:
    void begin_frame() override {}
    void end_frame() override {}
    void sprite(const sprite_info*, const std::string&, int, int, int, int, double, double, double, double,
                double, double, double, int, double) override {}
    void rectangle(double, double, double, double, int, double) override {}
    void text(int, double, double, const std::string&, int, int, double, double, double, int,
              double) override {}
    double text_width(int slot, const std::string& text) override;
    double text_height(int slot, const std::string& text) override;
    image_id capture() override;
    void image(image_id, double, double, double, double, double) override {}
    void release(image_id image) override;
    void blob(int, double, double, double, int, double) override {}
    // Counts the captures held as screen-sized images, as a rasterising renderer would.
    texture_stats textures() const override;

private:
    image_id next_ = 0;
    std::set<image_id> held_;
};

// Advances and draws the live particles; the loop calls these once per frame, and clears them at a scene change.
void particles_step();
void particles_draw();
void particles_clear();
std::size_t particles_count();

}  // namespace eng
