// The headless backend: a software-rendered surface or the null renderer, the recording device, the script.
#include "platform/headless/headless.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <fstream>
#include <iostream>
#include <memory>

#include "engine/clock.h"
#include "engine/gfx.h"
#include "engine/random.h"
#include "platform/headless/bench_commands.h"
#include "platform/sdl/sdl_renderer.h"

namespace eng {
namespace {

// A black 800×480 picture, what a screenshot shows when nothing is rasterised.
bool blank_png(const std::string& path) {
    // A failed allocation returns false with nothing to free; after that the surface is freed
    // whether or not the PNG could be written.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 32, SDL_PIXELFORMAT_RGB888);
    if (!s) return false;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

}  // namespace

int run_headless(game& g, const launch_options& opt, driver_hooks hooks,
                 const std::function<void(script_driver&)>& extend) {
    double start = 0;
    // An empty option starts the clock at noon on 2025-01-01; text that does not parse ends the
    // run with 2 before the renderer or device is set.
    if (!clock_parse(opt.clock.empty() ? "2025-01-01T12:00:00" : opt.clock, start)) {
        std::cerr << "kelvaro: the clock must read YYYY-MM-DDTHH:MM:SS, not " << opt.clock << "\n";
        return 2;
    }
    clock_set_fake(start);
    random_seed(opt.has_seed ? opt.seed : 0);

    SDL_Surface* canvas = nullptr;
    SDL_Renderer* soft = nullptr;
    std::unique_ptr<renderer> gfx;
    // A second, non-owning pointer to the renderer that gfx owns, for screenshots; it stays null
    // without rendering, which selects the blank picture.
    sdl_renderer* sdl_gfx = nullptr;
    if (opt.render) {
        TTF_Init();
        canvas = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 32, SDL_PIXELFORMAT_RGB888);
        // A missing canvas leaves soft null too, so the one check below covers both failures.
        soft = canvas ? SDL_CreateSoftwareRenderer(canvas) : nullptr;
        if (!soft) {
            std::cerr << "kelvaro: no software renderer: " << SDL_GetError() << "\n";
            return 2;
        }
        auto r = std::make_unique<sdl_renderer>(soft, false, 512, canvas->format->format);
        sdl_gfx = r.get();
        gfx = std::move(r);
    } else {
        gfx = std::make_unique<null_renderer>();
    }
    set_renderer(gfx.get());
    headless_device dev;
    set_device(&dev);
    // A screenshot hook from the caller wins over this default.
    if (!hooks.screenshot)
        hooks.screenshot = [sdl_gfx](const std::string& path) {
            return sdl_gfx ? sdl_gfx->save_png(path) : blank_png(path);
        };
    if (hooks.data_dir.empty()) hooks.data_dir = opt.data_dir;

    int code;
    {
        // The inner block destroys the driver, which refers to dev and whose hook may point into
        // gfx, before either is taken down.
        script_driver driver(g, dev, hooks, std::cout);
        driver.kill_after_frames(opt.kill_after_frames);
        add_bench_commands(driver);
        // Running after the bench commands lets extend replace one by adding the same name.
        if (extend) extend(driver);
        if (opt.script.empty()) {
            code = driver.run(std::cin);
        } else {
            std::ifstream in(opt.script);
            if (!in) {
                std::cerr << "kelvaro: cannot read the script " << opt.script << "\n";
                // No early return here, so the teardown below still runs.
                code = 2;
            } else {
                code = driver.run(in);
            }
        }
    }
    std::cout.flush();
    // The global pointers are cleared before their objects go; then gfx goes before the SDL
    // renderer it uses, and that before the canvas it draws into.
    set_device(nullptr);
    set_renderer(nullptr);
    gfx.reset();
    if (soft) SDL_DestroyRenderer(soft);
    if (canvas) SDL_FreeSurface(canvas);
    if (opt.render) TTF_Quit();
    return code;
}

}  // namespace eng
