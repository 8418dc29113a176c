// The SDL2 window loop, its input mapping and the desktop dialogs.
#include "platform/sdl/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "engine/device.h"
#include "engine/fixed_step.h"
#include "engine/gfx.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_renderer.h"

// Runs the game in one SDL window. Each pass of the loop hands events to the game through
// common_event and the input mapper, turns measured time into whole logic steps, and then copies
// the renderer's 800×480 target onto the window. A dialog is a nested loop with its own event
// handling that draws through the same renderer and present. The two loops meet in `ws`:
// close_requested ends both, and resync tells the outer one to drop the time a dialog took. SDL
// must be up before the renderer and device are installed, and both are taken out again before
// SDL's renderer is destroyed.
extern char** environ;

namespace eng {
namespace {

struct window_state {
    SDL_Window* win = nullptr;
    SDL_Renderer* r = nullptr;
    sdl_renderer* gfx = nullptr;
    game* g = nullptr;
    bool close_requested = false;
    bool resync = false;  // a dialog held the loop; do not catch up the time it took
    absence_watch away;   // the window hidden (minimised) and shown, and the loop's stalls
    bool hide_save = false;    // the window was hidden: the game saves, outside any frame
    double shown_after = 0;    // seconds away for the next frame to hand on; 0 for none
};
window_state ws;
// Processes started by spawn_detached whose exit has not been collected yet; without that they
// would stay as zombies.
std::vector<pid_t> children;

void reap_children() {
    // With WNOHANG waitpid returns 0 while the child still runs, so those stay listed. An exited
    // child (its pid) and an error (-1) both leave the list, and the call does not block.
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; }),
                   children.end());
}

void present(const std::string& shot = "") {
    // The frame was drawn into a target texture, so drawing has to be turned back to the window
    // first. The clear then paints the black bars around the letterboxed picture.
    SDL_SetRenderTarget(ws.r, nullptr);
    SDL_SetRenderDrawColor(ws.r, 0, 0, 0, 255);
    SDL_RenderClear(ws.r);
    int ow = 0, oh = 0;
    // The output size is in pixels, which on a high-DPI display can exceed the window size that
    // mouse positions use; to_logical therefore measures with SDL_GetWindowSize instead.
    SDL_GetRendererOutputSize(ws.r, &ow, &oh);
    const view_rect v = letterbox(ow, oh);
    const SDL_Rect dst{v.x, v.y, v.w, v.h};
    if (SDL_Texture* t = ws.gfx->screen_texture()) SDL_RenderCopy(ws.r, t, nullptr, &dst);
    if (!shot.empty()) {
        // The pixels are read before SDL_RenderPresent, because the back buffer's contents are
        // undefined after it.
        if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_ARGB8888)) {
            if (SDL_RenderReadPixels(ws.r, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0 ||
                IMG_SavePNG(s, shot.c_str()) != 0)
                std::fprintf(stderr, "kelvaro: cannot write %s\n", shot.c_str());
            SDL_FreeSurface(s);
        }
    }
    SDL_RenderPresent(ws.r);
}

bool to_logical(int wx, int wy, double& lx, double& ly) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(ws.win, &ww, &wh);
    return window_to_logical(letterbox(ww, wh), wx, wy, lx, ly);
}

void toggle_fullscreen() {
    // Nothing else needs telling about the new size: the letterbox is worked out afresh at each
    // present and each click.
    const bool full = SDL_GetWindowFlags(ws.win) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(ws.win, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Seconds on a steady clock that goes on while the machine sleeps, so that a laptop's sleep is an
// absence like a minimised window.
double awake_seconds() {
    timespec t{};
#ifdef CLOCK_BOOTTIME
    if (clock_gettime(CLOCK_BOOTTIME, &t) == 0) return double(t.tv_sec) + t.tv_nsec / 1e9;
#endif
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// The game's frames stop while the window is hidden or minimised, as a hidden page's do: the sound
// stops and the game saves, since a hidden window may never come back (a laptop's battery).
void window_hidden() {
    if (ws.away.is_hidden()) return;
    ws.away.hidden(awake_seconds());
    if (ws.g->hooks.audio_pause) ws.g->hooks.audio_pause();
    ws.hide_save = true;
}

// Shown again: the frames go on from now, and an absence of a minute or more is the game's to catch up.
void window_shown() {
    if (!ws.away.is_hidden()) return;
    if (ws.g->hooks.audio_resume) ws.g->hooks.audio_resume();
    ws.resync = true;
    if (auto away = ws.away.shown(awake_seconds())) ws.shown_after = *away;
}

// Window events the game and the dialogs share: closing, focus, hiding, fullscreen.
bool common_event(const SDL_Event& ev) {
    if (ev.type == SDL_QUIT) {
        ws.close_requested = true;
        return true;
    }
    if (ev.type == SDL_WINDOWEVENT) {
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (ws.g->hooks.audio_pause) ws.g->hooks.audio_pause();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (ws.g->hooks.audio_resume && !ws.away.is_hidden()) ws.g->hooks.audio_resume();
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            window_hidden();
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            window_shown();
            break;
        default:
            break;
        }
        return true;
    }
    if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F11 && !ev.key.repeat) {
        toggle_fullscreen();
        return true;
    }
    return false;
}

// The game's input goes through one mapper, so a tap is one press whichever device made it.
sdl_input_mapper input_map;

void game_event(const SDL_Event& ev) {
    if (common_event(ev)) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(ws.win, &ww, &wh);
    if (auto in = input_map.map(ev, ww, wh)) ws.g->push_input(*in);
}

// The last code point off a UTF-8 text.
void pop_code_point(std::string& s) {
    while (!s.empty()) {
        // Continuation bytes look like 10xxxxxx, so bytes are dropped until one that is not has
        // gone too. For 61 D8 B4, B4 is a continuation and D8 is not: both go and 61 stays.
        const unsigned char c = s.back();
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

struct button_box {
    double x, y, w, h;
    bool has(double px, double py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
};

// A board over the dimmed screen as last drawn: the text, a field when asking, OK and cancel.
class desktop_device : public device {
public:
    explicit desktop_device(std::vector<std::string> installed) : installed_(std::move(installed)) {}

    void message_box(const std::string& text) override { run(text, kind::message, ""); }

    // An empty optional means cancelled; OK on an empty field gives an empty string, which is a
    // different answer.
    std::optional<std::string> text_input(const std::string& caption, const std::string& initial) override {
        return run(caption, kind::input, initial);
    }

    // OK returns the untouched empty text, so it is the presence of a result that means yes.
    bool confirm(const std::string& text) override { return run(text, kind::question, "").has_value(); }

    void open_link(const std::string& url) override {
        // The link is one argument of xdg-open, never a shell line; one that looks like an option is refused.
        if (url.empty() || url[0] == '-') return;
        spawn_detached({"xdg-open", url});
    }

    bool app_installed(const std::string& package) override {
        return std::find(installed_.begin(), installed_.end(), package) != installed_.end();
    }

    void end_application() override { world().quit(0); }

private:
    enum class kind { message, question, input };

    std::optional<std::string> run(const std::string& text, kind what, const std::string& initial) {
        // Once the window is closing every further dialog of the frame is answered as cancelled, or it
        // would wait for a close that has already come.
        if (!ws.gfx || ws.close_requested) return std::nullopt;
        const bool asking = what != kind::message, typing = what == kind::input;
        const image_id snap = ws.gfx->capture();
        std::string typed = initial;
        std::optional<std::string> result;
        const button_box ok{asking ? 430.0 : 330.0, 320, 140, 50}, cancel{230, 320, 140, 50};
        if (typing) SDL_StartTextInput();
        bool done = false;
        std::vector<std::string> lines;
        {
            std::istringstream in(text);
            std::string l;
            while (std::getline(in, l)) lines.push_back(shape(l));
        }
        bool pressed_ok = false, pressed_cancel = false;
        while (!done) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) {
                if (common_event(ev)) {
                    if (ws.close_requested) done = true;
                    continue;
                }
                double lx = 0, ly = 0;
                if (ev.type == SDL_KEYDOWN) {
                    const SDL_Keycode k = ev.key.keysym.sym;
                    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
                        result = typed;
                        done = true;
                    } else if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) {
                        if (!asking) result = typed;
                        done = true;
                    } else if (k == SDLK_BACKSPACE && typing) {
                        pop_code_point(typed);
                    }
                } else if (ev.type == SDL_TEXTINPUT && typing) {
                    typed += ev.text.text;
                } else if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
                    to_logical(ev.button.x, ev.button.y, lx, ly);
                    pressed_ok = ok.has(lx, ly);
                    pressed_cancel = asking && cancel.has(lx, ly);
                } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT) {
                    to_logical(ev.button.x, ev.button.y, lx, ly);
                    if (pressed_ok && ok.has(lx, ly)) {
                        result = typed;
                        done = true;
                    } else if (pressed_cancel && cancel.has(lx, ly)) {
                        done = true;
                    }
                    pressed_ok = pressed_cancel = false;
                }
            }
            ws.gfx->begin_frame();
            draw_image(snap, 0, 0);
            draw_rectangle(0, 0, screen_w, screen_h, 0, 0.6);
            draw_rectangle(140, 90, 660, 390, 0xe8f4fa, 1);
            draw_rectangle(140, 90, 660, 96, 0x3d7ad0, 1);
            const double top = typing ? 150 : 200 - 20.0 * (lines.size() - 1);
            for (std::size_t i = 0; i < lines.size(); ++i)
                draw_text(6, 400, top + 40.0 * i, lines[i], 1, 1, 1, 1, 0, 0x202020, 1);
            if (typing) {
                draw_rectangle(180, 225, 620, 285, 0xffffff, 1);
                const bool caret = (SDL_GetTicks() / 500) % 2 == 0;
                draw_text(6, 400, 255, shape(typed) + (caret ? "|" : ""), 1, 1, 1, 1, 0, 0x202020, 1);
            }
            if (asking) {
                draw_rectangle(cancel.x, cancel.y, cancel.x + cancel.w, cancel.y + cancel.h, 0x7a7a7a, 1);
                draw_text(7, cancel.x + cancel.w / 2, cancel.y + cancel.h / 2, shape("لغو"), 1, 1, 1, 1, 0,
                          0xffffff, 1);
            }
            draw_rectangle(ok.x, ok.y, ok.x + ok.w, ok.y + ok.h, 0x3fae4c, 1);
            draw_text(7, ok.x + ok.w / 2, ok.y + ok.h / 2, shape("باشه"), 1, 1, 1, 1, 0, 0xffffff, 1);
            ws.gfx->end_frame();
            present();
            SDL_Delay(16);
        }
        if (typing) SDL_StopTextInput();
        ws.gfx->release(snap);
        ws.resync = true;
        // The time a dialog held the loop is not a stall either.
        ws.away.woke(awake_seconds());
        return result;
    }

    std::vector<std::string> installed_;
};

}  // namespace

bool spawn_detached(const std::vector<std::string>& argv) {
    reap_children();
    if (argv.empty()) return false;
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the call; the list must end in a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The program is looked up in PATH and gets this process's environment. Success says that it
    // started, not how it ended.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    children.push_back(pid);
    return true;
}

int run_window(game& g, const window_config& cfg) {
    // The finger is the mouse: touches become mouse events, the mouse never becomes touches.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "kelvaro: cannot start the display: %s\n", SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);
    TTF_Init();
    ws.g = &g;
    ws.win = SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cfg.width, cfg.height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!ws.win) {
        std::fprintf(stderr, "kelvaro: cannot open the window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_SetWindowMinimumSize(ws.win, 200, 120);
    // Keys are plain keys in the game; only the text dialog takes typed text (and an input method with it).
    SDL_StopTextInput();
    ws.r = SDL_CreateRenderer(ws.win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                              SDL_RENDERER_TARGETTEXTURE);
    if (!ws.r) ws.r = SDL_CreateRenderer(ws.win, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!ws.r) {
        std::fprintf(stderr, "kelvaro: cannot draw in the window: %s\n", SDL_GetError());
        SDL_DestroyWindow(ws.win);
        SDL_Quit();
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(ws.r, &info);
    const bool vsync = info.flags & SDL_RENDERER_PRESENTVSYNC;
    {
    sdl_renderer gfx(ws.r, true);
    gfx.set_missing_boxes(cfg.missing_boxes);
    ws.gfx = &gfx;
    set_renderer(&gfx);
    desktop_device dev(cfg.installed_apps);
    set_device(&dev);

    // Seconds since the loop began, on the steady performance counter.
    const Uint64 freq = SDL_GetPerformanceFrequency(), origin = SDL_GetPerformanceCounter();
    const auto seconds = [&] { return double(SDL_GetPerformanceCounter() - origin) / freq; };
    fixed_step clock;
    clock.start(seconds());
    while (!g.quitting()) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) game_event(ev);
        if (ws.close_requested) {
            g.run_quit_hook();
            break;
        }
        if (ws.hide_save) {
            ws.hide_save = false;
            g.run_quit_hook();
        }
        if (ws.away.is_hidden()) {
            // No frames while hidden; the events that show the window again are waited for.
            SDL_WaitEventTimeout(nullptr, 250);
            continue;
        }
        // A loop that did not wake for a minute or more (the machine slept) was away as well.
        if (auto stall = ws.away.woke(awake_seconds())) {
            ws.shown_after = *stall;
            ws.resync = true;
        }
        if (ws.shown_after > 0) {
            const double away = ws.shown_after;
            ws.shown_after = 0;
            if (g.hooks.shown_after) g.hooks.shown_after(away);
        }
        const double now = seconds();
        if (ws.resync) {
            ws.resync = false;
            clock.resync(now);
        }
        const int ran = clock.wake(now, seconds, [&] { return !g.quitting() && !ws.close_requested; },
                                   [&](double real) { g.run_frame(real); });
        if (ws.close_requested) {
            g.run_quit_hook();
            break;
        }
        if (ran > 0) {
            const bool shoot = !cfg.shot_file.empty() && g.frame_count() >= std::uint64_t(cfg.shot_frames);
            present(shoot ? cfg.shot_file : "");
            if (shoot) g.quit(0);
        }
        if (!vsync || ran == 0) {
            const double wait = clock.until_next();
            if (wait > 0.001) SDL_Delay(static_cast<Uint32>(wait * 1000));
        }
    }
    set_device(nullptr);
    set_renderer(nullptr);
    ws.gfx = nullptr;
    }
    SDL_DestroyRenderer(ws.r);
    SDL_DestroyWindow(ws.win);
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
    reap_children();
    return g.exit_code();
}

}  // namespace eng
