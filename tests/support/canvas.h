// An 800×480 software surface with SDL's software renderer over it, for tests that draw for real.
#pragma once
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <filesystem>
#include <string>

#include "engine/gfx.h"

struct soft_canvas : ::testing::Test {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* soft = nullptr;
    void SetUp() override {
        TTF_Init();
        surface = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(surface, nullptr);
        soft = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(soft, nullptr);
    }
    void TearDown() override {
        eng::set_renderer(nullptr);
        SDL_DestroyRenderer(soft);
        SDL_FreeSurface(surface);
        TTF_Quit();
    }
    // The pixel at (x, y) as 0xRRGGBB.
    Uint32 pixel(int x, int y) const {
        return static_cast<const Uint32*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF;
    }
};

// The canvas with a folder of made-up sheets as the assets of each test: `make` writes the folder and
// returns its path; it is loaded before the test and removed after it.
template <std::string (*make)()>
struct sheets_canvas : soft_canvas {
    std::string dir;
    void SetUp() override {
        soft_canvas::SetUp();
        dir = make();
        ASSERT_TRUE(eng::assets_load(dir));
    }
    void TearDown() override {
        eng::assets_load(dir + "/none");
        std::filesystem::remove_all(dir);
        soft_canvas::TearDown();
    }
};
