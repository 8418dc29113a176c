// The logical screen every scene is drawn on, whatever the window or the canvas.
#pragma once

namespace eng {

constexpr int screen_w = 800;
constexpr int screen_h = 480;

}  // namespace eng
