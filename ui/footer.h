// The footer: five tabs at the bottom of the menu and of the achievements, profile and level-up scenes.
#pragma once
#include <string>

#include "engine/game.h"
#include "ui/touch.h"

// The footer at the bottom of the menu and of the achievements, profile and level-up scenes: five tabs
// that change the page on press; in the menu it also carries the drag of the pages and the back key.
struct ui_footer : touch_control<eng::entity> {
    double tab = 2;  // the highlighted tab (the image's frame)
    std::string captions[5];
    double band_press = 0;  // 1 while the finger that is down went down in the footer band: it never drags

    void on_create() override;
    void on_draw() override;
    void on_press() override;
    void on_global_press() override;
    void on_global_hold() override;
    void on_global_release() override;
    void on_key(eng::key k) override;

    // Highlights tab k.
    void highlight(int k);
};

// Lights the footer's tab of the menu page now current, when there is a footer.
void footer_follow_page();
// True when there is a footer and it shows tab `page`.
bool footer_shows(int page);

// The icon centre of tab `tab` while tab `highlighted` is lit, and the tab under x.
double footer_icon_x(int highlighted, int tab);
int footer_tab_at(int highlighted, double x);
