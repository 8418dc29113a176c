// The browser's frame loop: the 800×480 canvas drawn straight into (the page letterboxes it), the logic
// at exactly 60 frames a second from the browser's animation frames, mouse and touch as one finger, the
// page hidden and the back gesture, and the web device services.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <emscripten/emscripten.h>
#include <emscripten/heap.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/device.h"
#include "engine/fixed_step.h"
#include "engine/gfx.h"
#include "platform/desktop/desktop_services.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/web/web.h"
#include "platform/web/web_page.h"

namespace eng {
namespace {

struct loop_state {
    SDL_Window* win = nullptr;
    SDL_Renderer* r = nullptr;
    sdl_renderer* gfx = nullptr;
    game* g = nullptr;
    sdl_input_mapper input;
    SDL_FingerID finger = 0;  // the touch that is the finger, while one is down
    bool finger_is_touch = false;
    fixed_step clock;
    bool resync = false;  // a dialog or a hidden page held the loop; its time is not caught up
    double hidden_at = -1;   // the wall clock when the page was hidden, -1 while it shows
    double shown_after = 0;  // seconds the page was hidden, for the next frame to hand on; 0 for none
    int back_presses = 0;  // back gestures of the page since the last frame
    bool ended = false;
    // The game went to another tab: the frames only draw the board over the scene, then stop.
    bool gone = false;
    int gone_frames = 0;
    std::function<void(game&)> gone_board;
    std::vector<std::function<bool()>> quiet_steps;  // those of web_config::quiet_steps not yet done
    std::size_t quiet_next = 0;  // the step the next quiet frame takes
    // How long the browser's frames took here (logic and drawing, not the wait for the next one), in ms.
    std::vector<double> work_ms;
    std::size_t work_next = 0;
};
loop_state ls;
constexpr std::size_t work_kept = 240;

void note_work(double ms) {
    if (ls.work_ms.size() < work_kept) ls.work_ms.push_back(ms);
    else ls.work_ms[ls.work_next] = ms;
    ls.work_next = (ls.work_next + 1) % work_kept;
}

EM_JS(void, page_game_ended, (), { if (Module.kelvaroPage) Module.kelvaroPage.ended(); });
// The start picture stays up and says that this browser cannot draw the game.
EM_JS(void, page_cannot_draw, (), { if (Module.kelvaroPage) Module.kelvaroPage.cannotDraw(); });
// Whether the canvas gives the 2D context SDL's software renderer copies its frames into.
EM_JS(bool, canvas_draws_2d, (), { return !!(Module.canvas && Module.canvas.getContext('2d')); });

// The frame is already in the canvas's 800×480 buffer; the page's style scales it to the window.
void present() { SDL_RenderPresent(ls.r); }

// A touch as the left button at the same place, so mouse and touch take the mouse's one path. Only the
// first finger down is the finger; SDL's own mouse copies of touches never come (see run_web).
void finger_event(const SDL_Event& ev, int ww, int wh) {
    const SDL_TouchFingerEvent& f = ev.tfinger;
    SDL_Event m{};
    const int x = static_cast<int>(f.x * ww), y = static_cast<int>(f.y * wh);
    if (ev.type == SDL_FINGERDOWN) {
        if (ls.finger_is_touch) return;
        ls.finger_is_touch = true;
        ls.finger = f.fingerId;
        m.type = SDL_MOUSEBUTTONDOWN;
    } else if (ev.type == SDL_FINGERUP) {
        if (!ls.finger_is_touch || f.fingerId != ls.finger) return;
        ls.finger_is_touch = false;
        m.type = SDL_MOUSEBUTTONUP;
    } else {
        if (!ls.finger_is_touch || f.fingerId != ls.finger) return;
        m.type = SDL_MOUSEMOTION;
        m.motion.x = x;
        m.motion.y = y;
        if (auto in = ls.input.map(m, ww, wh)) ls.g->push_input(*in);
        return;
    }
    m.button.button = SDL_BUTTON_LEFT;
    m.button.x = x;
    m.button.y = y;
    if (auto in = ls.input.map(m, ww, wh)) ls.g->push_input(*in);
}

void game_event(const SDL_Event& ev) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(ls.win, &ww, &wh);
    switch (ev.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        finger_event(ev, ww, wh);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (ev.button.which == SDL_TOUCH_MOUSEID) return;
        break;
    case SDL_MOUSEMOTION:
        if (ev.motion.which == SDL_TOUCH_MOUSEID || ls.finger_is_touch) return;
        break;
    default:
        break;
    }
    if (auto in = ls.input.map(ev, ww, wh)) ls.g->push_input(*in);
}

EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    if (!ls.g || ls.ended || ls.gone) return EM_FALSE;
    // A tab waiting for the game another tab holds has no save to write and no absence to catch up.
    const bool own = web_storage_is_open();
    if (e->hidden) {
        // As a window losing focus: the sound stops, and the game saves as when it closes, since a hidden
        // page may never come back.
        if (ls.g->hooks.audio_pause) ls.g->hooks.audio_pause();
        if (own) ls.g->run_quit_hook();
        if (ls.hidden_at < 0) ls.hidden_at = clock_now();
    } else {
        if (ls.g->hooks.audio_resume) ls.g->hooks.audio_resume();
        ls.resync = true;
        // The frames stopped while hidden: an absence of a minute or more is the game's to catch up.
        if (ls.hidden_at >= 0) {
            const double away = clock_now() - ls.hidden_at;
            if (away >= 60 && own) ls.shown_after = away;
            ls.hidden_at = -1;
        }
    }
    return EM_FALSE;
}

// Frames of the board of a tab that gave the game away, enough for its pictures to be loaded and drawn.
constexpr int gone_frames_drawn = 30;

void gone_frame() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    ls.gfx->new_allowance();
    ls.g->draw();
    present();
    if (++ls.gone_frames >= gone_frames_drawn) emscripten_pause_main_loop();
}

// A frame whose own work took less than this is quiet: a step of web_config::quiet_steps fits beside it.
constexpr double quiet_frame_ms = 3;

// Seconds on the browser's steady clock.
double seconds() { return emscripten_get_now() / 1000.0; }

void frame() {
    if (ls.ended) return;
    if (ls.gone) {
        gone_frame();
        return;
    }
    const double began = emscripten_get_now();
    ls.gfx->new_allowance();
    game& g = *ls.g;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) game_event(ev);
    for (; ls.back_presses > 0; --ls.back_presses) {
        input_event in;
        in.kind = input_event::key_down;
        in.k = key::back;
        g.push_input(in);
    }
    if (ls.shown_after > 0) {
        const double away = ls.shown_after;
        ls.shown_after = 0;
        if (g.hooks.shown_after) g.hooks.shown_after(away);
    }
    const double now = seconds();
    if (ls.resync) {
        ls.resync = false;
        ls.clock.resync(now);
    }
    // A dialog that ran inside a frame ends the wake.
    const int ran = ls.clock.wake(now, seconds, [&] { return !g.quitting() && !ls.resync; },
                                  [&](double real) { g.run_frame(real); });
    if (ran > 0) {
        present();
        const double work = emscripten_get_now() - began;
        if (!ls.resync) note_work(work);
        // A quiet frame takes a step of the work put off for such frames.
        if (work < quiet_frame_ms && !ls.quiet_steps.empty()) {
            ls.gfx->new_allowance();
            if (ls.quiet_next >= ls.quiet_steps.size()) ls.quiet_next = 0;
            if (ls.quiet_steps[ls.quiet_next]())
                ls.quiet_steps.erase(ls.quiet_steps.begin() + static_cast<std::ptrdiff_t>(ls.quiet_next));
            else
                ++ls.quiet_next;
        }
    }
    if (g.quitting()) {
        // A page cannot close its tab: the game ends, its sound stops and the page offers to start again.
        ls.ended = true;
        if (g.hooks.audio_pause) g.hooks.audio_pause();
        emscripten_cancel_main_loop();
        page_game_ended();
    }
}

// A board over the frozen canvas; the browser goes on drawing the page while it waits.
class web_device : public device {
public:
    explicit web_device(std::vector<std::string> installed) : installed_(std::move(installed)) {}

    void message_box(const std::string& text) override { run(web_dialog_kind::message, text, ""); }

    std::optional<std::string> text_input(const std::string& caption, const std::string& initial) override {
        return run(web_dialog_kind::input, caption, initial);
    }

    bool confirm(const std::string& text) override {
        return run(web_dialog_kind::question, text, "").has_value();
    }

    void open_link(const std::string& url) override { web_open_link(url); }

    bool app_installed(const std::string& package) override {
        return std::find(installed_.begin(), installed_.end(), package) != installed_.end();
    }

    void end_application() override { world().quit(0); }

private:
    std::optional<std::string> run(web_dialog_kind kind, const std::string& text, const std::string& initial) {
        if (ls.ended) return std::nullopt;
        // The frames stop while the dialog is up, as the desktop's dialog holds its loop.
        emscripten_pause_main_loop();
        auto result = web_dialog(kind, text, initial);
        emscripten_resume_main_loop();
        ls.resync = true;
        return result;
    }

    std::vector<std::string> installed_;
};

// The desktop's videos, each also shown in the page while it "plays".
class web_ads : public video_ads {
public:
    web_ads() : inner_(make_desktop_ads(options_)) {}
    void tapsell_request(const std::string& zone_id, const std::string& cached) override {
        inner_->tapsell_request(zone_id, cached);
    }
    void tapsell_show(const std::string& ad_id, const std::string& back_disabled, const std::string& immersive,
                      const std::string& rotation, const std::string& show_dialog) override {
        inner_->tapsell_show(ad_id, back_disabled, immersive, rotation, show_dialog);
        shown();
    }
    std::string chartboost_ready() override { return inner_->chartboost_ready(); }
    void chartboost_show() override {
        inner_->chartboost_show();
        shown();
    }
    void admob_show() override {
        inner_->admob_show();
        shown();
    }
    void update_frame() override { inner_->update_frame(); }

private:
    void shown() { web_show_video((options_.video_frames + frame_rate - 1) / frame_rate); }
    desktop_ads_options options_;
    std::unique_ptr<video_ads> inner_;
};

}  // namespace

std::unique_ptr<video_ads> make_web_ads() { return std::make_unique<web_ads>(); }

void web_loop_gone() {
    if (!ls.g || ls.gone || ls.ended) return;
    ls.gone = true;
    if (ls.g->hooks.audio_pause) ls.g->hooks.audio_pause();
    if (ls.gone_board) ls.gone_board(*ls.g);
}

void run_web(game& g, const web_config& cfg) {
    // Touches come as finger events only and are made into the finger here; the mouse stays the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // SDL would sleep after every present to give the browser its turn; the frames already come from the
    // browser, and a frame asleep would be entered again by the next one.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    // Keys the page needs (F5, the browser's own shortcuts) stay the browser's.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "kelvaro: cannot start the display: %s\n", SDL_GetError());
        return;
    }
    IMG_Init(IMG_INIT_PNG);
    TTF_Init();
    ls.g = &g;
    ls.gone_board = cfg.gone_board;
    // The canvas's drawing buffer stays 800×480 whatever the window: the page's style sizes and letterboxes
    // the element, so the frame is drawn straight into the canvas with no target texture to switch to and
    // back, and mouse and touch arrive in 800×480 coordinates.
    // The canvas keeps an alpha channel (always opaque: every frame is cleared opaque and blended over),
    // so that WebGL can copy it into a texture for a capture.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // Made for OpenGL from the start, so that the renderer does not make the window again for its context.
    ls.win = SDL_CreateWindow("kelvaro", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, screen_w, screen_h,
                              SDL_WINDOW_OPENGL);
    if (!ls.win) {
        std::fprintf(stderr, "kelvaro: cannot open the canvas: %s\n", SDL_GetError());
        return;
    }
    SDL_StopTextInput();
    web_next_frame();
    Uint32 output_format = SDL_PIXELFORMAT_ARGB8888;
    ls.r = SDL_CreateRenderer(ls.win, -1, SDL_RENDERER_ACCELERATED);
    if (!ls.r) {
        // Without WebGL, SDL draws into the window's surface and copies it into a 2D canvas: slower, but
        // the game plays. The surface's layout is BGR888 here, not the ARGB8888 of WebGL's canvas.
        std::fprintf(stderr, "kelvaro: no WebGL (%s), drawing without it\n", SDL_GetError());
        ls.r = canvas_draws_2d() ? SDL_CreateRenderer(ls.win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        if (SDL_Surface* s = ls.r ? SDL_GetWindowSurface(ls.win) : nullptr) output_format = s->format->format;
    }
    if (!ls.r) {
        std::fprintf(stderr, "kelvaro: cannot draw in the canvas: %s\n", SDL_GetError());
        page_cannot_draw();
        return;
    }
    // They live as long as the page: the browser calls the frames after this function has gone.
    ls.gfx = new sdl_renderer(ls.r, false, 512, output_format);
    // A scene's sheets beyond its first frame load a few milliseconds a frame, so no frame of a scene
    // change holds the page long on a slow phone.
    ls.gfx->set_load_budget(6);
    ls.gfx->set_missing_boxes(cfg.missing_boxes);
    // The big sheets are decoded by the browser, beside the page, and go from it straight to WebGL.
    ls.gfx->set_outside_decoder(&web_picture_decoder());
    // A capture (the still screen under a board) is copied by WebGL, not read back.
    if (SDL_RendererInfo info{}; SDL_GetRendererInfo(ls.r, &info) == 0 && info.name &&
                                 std::string(info.name) == "opengles2")
        ls.gfx->set_screen_copier(web_copy_screen);
    set_renderer(ls.gfx);
    // A step still waiting after a few seconds (a browser decode that never answers) is let go.
    constexpr int step_frames_most = 300;
    for (const auto& step : cfg.first_steps) {
        for (int tries = 0; tries < step_frames_most; ++tries) {
            web_next_frame();
            ls.gfx->new_allowance();
            if (step()) break;
        }
    }
    ls.quiet_steps = cfg.quiet_steps;
    set_device(new web_device(cfg.installed_apps));
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, on_visibility);
    ls.clock.start(seconds());
    emscripten_set_main_loop(frame, 0, 1);
}

}  // namespace eng

// The page's back gesture (and its history's back button) is the back key of the next frame.
extern "C" EMSCRIPTEN_KEEPALIVE void kelvaro_back() { ++eng::ls.back_presses; }

// The last frames' work in milliseconds (mean, median, 95th percentile, worst, count), the wasm heap's
// size in bytes and the renderer's name, as JSON, for the benchmark; the frames are forgotten after each call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kelvaro_frame_stats() {
    static std::string out;
    std::vector<double> v = eng::ls.work_ms;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, std::size_t(q * v.size()))]; };
    SDL_RendererInfo info{};
    if (!eng::ls.r || SDL_GetRendererInfo(eng::ls.r, &info) != 0) info.name = "";
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "{\"mean\":%.3f,\"median\":%.3f,\"p95\":%.3f,\"max\":%.3f,\"count\":%zu,\"heap\":%zu,"
                  "\"renderer\":\"%s\"}",
                  v.empty() ? 0.0 : sum / v.size(), at(0.5), at(0.95), v.empty() ? 0.0 : v.back(), v.size(),
                  emscripten_get_heap_size(), info.name ? info.name : "");
    eng::ls.work_ms.clear();
    eng::ls.work_next = 0;
    out = buf;
    return out.c_str();
}
