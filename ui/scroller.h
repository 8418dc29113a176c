// The vertical scroller of the long screens: drags that start vertical, a fling that runs down, a rubber
// band past either end, and the wheel and arrow keys on the desktop. Every constant is per 1/60 s and is
// scaled by the real length of the frame.
#pragma once
#include <string>

#include "engine/game.h"

// Scrolls content: screens add scrollPos to the y of everything they scroll.
struct scroller : eng::entity {
    double scrollBoxPosX = 0, scrollBoxPosY = 0;  // the box in which drags start and wheel and keys act
    double scrollBoxWidth = 0, scrollBoxHeight = 0;
    double scrollDistanceBot = 1000;  // the offset's lower bound is −scrollDistanceBot
    double scrollDistanceTop = 0;     // the offset's upper bound
    double scrollDragSmooth = 0.96;   // decay of the fling speed per 1/60 s
    double scrollPos = 0;             // offset added to the content's y; negative moves it up
    double scrollDragSpd = 0;         // pixels per 1/60 s
    double scrollDragPosPrev = 0;     // pointer y at the previous drag frame
    double scrollMousePos = 0;        // target offset of wheel and key scrolling
    double isScrollDragging = 0;      // 1 while a drag is under way
    std::string dragDirStatus = "none";  // "none" undecided, "okay" vertical, "notokay" not vertical
    double step = 0, scrollDragLastStep = 0;  // frame counter, and the frame of the last drag move
    double mouse_x_prev = 0, mouse_y_prev = 0;  // pointer at the end of the previous frame
    double smooth_armed = 0;          // 1 when the smooth scroll runs in the next frame

    // Takes the box of the whole screen above the footer and the pointer's position.
    void on_create() override;
    // Starts, decides and follows a drag.
    void on_step() override;
    // The fling, the rubber band, the wheel and the keys.
    void on_end_step() override;
    // The smooth scroll of the wheel and the keys.
    void on_alarm(int index) override;
    void on_draw() override {}
};

// Makes a scroller with the box (x, y, w, h), the distance below and the distance above, and returns it.
scroller* sc_scroller_create(double x, double y, double w, double h, double distance_bot, double distance_top);
