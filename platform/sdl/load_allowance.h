// What the renderer's parts share: the browser frame's allowance for decoding, which sheets and new
// texts both spend, and the one line the renderer says once about each failure.
#pragma once
#include <SDL2/SDL.h>

#include <cstdio>
#include <set>
#include <string>

namespace eng {

struct load_allowance {
    double budget_ms = 0;  // how long a browser frame spends on sheets not on its screen; 0 for all
    double spent_ms = 0;   // spent decoding since the allowance began

    bool limited() const { return budget_ms > 0; }
    // Whether this frame has spent `times` allowances (never, without a budget).
    bool spent(double times = 1) const { return budget_ms > 0 && spent_ms >= times * budget_ms; }
    // Runs `work`, its time counted against the allowance.
    template <class F>
    void count(F&& work) {
        const Uint64 began = SDL_GetPerformanceCounter();
        work();
        spent_ms += (SDL_GetPerformanceCounter() - began) * 1000.0 / SDL_GetPerformanceFrequency();
    }
};

// Prints each failure once, on the error stream.
struct reporter {
    std::set<std::string> said;
    void operator()(const std::string& what) {
        if (said.insert(what).second) std::fprintf(stderr, "kelvaro: %s\n", what.c_str());
    }
};

}  // namespace eng
