// The credits scene: the three makers with their portraits and roles, the studio's lines and the credits
// of the icons and fonts; the first press anywhere, or the back key, leads back to the menu.
#include <fstream>
#include <sstream>

#include "ui/global.h"
#include "core/settings.h"
#include "engine/gfx.h"
#include "menu/social.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;

// The three columns: centre, left, right.
constexpr double column_x[3] = {W / 2, W / 2 - 260, W / 2 + 260};
constexpr double portrait_y = 125, title_y = 232, name_y = 262;
constexpr double studio_y = 322, season_y = 352;
constexpr double assets_y = 400, assets_step = 20;

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

struct credits : eng::entity {
    std::string title[3], name[3];  // shaped, in column order
    std::string studio, season;     // the two footer lines, shaped
    std::vector<std::string> asset_lines;  // Latin, as written
    double leaving = 0;

    void on_create() override {
        depth = 0;
        const game_settings& s = settings();
        const char* titles[3] = {"طراح بازی و برنامه نویس", "طراح هنری", "برنامه نویس سرور"};
        const std::string names[3] = {s.credits_designer, s.credits_artist, s.credits_server};
        for (int k = 0; k < 3; ++k) {
            title[k] = sc_persian(titles[k]);
            name[k] = sc_persian(names[k]);
        }
        studio = sc_persian(s.credits_studio);
        season = sc_persian("تولید شده در بهار 1398");
        std::ifstream in(eng::asset_dir() + "/credits.txt");
        std::stringstream text;
        text << in.rdbuf();
        // The asset credits are Latin names and licence numbers: they are drawn as they stand, so that
        // their digits stay Latin.
        asset_lines = credits_asset_lines(text.str());
        expose("studio", &studio);
        expose("season", &season);
        expose("leaving", &leaving);
    }

    void leave() {
        if (leaving != 0) return;
        leaving = 1;
        sc_sound_click();
        eng::world().goto_scene("room_menu");
    }
    void on_global_press() override { leave(); }
    void on_key(eng::key k) override {
        if (k == eng::key::back) leave();
    }

    void on_draw() override {
        eng::draw_sprite("spr_credits_bg", 0, 0, 0);
        // The portraits: 0 the designer and programmer, 1 the artist; the server programmer has his own.
        eng::draw_sprite("spr_credits_portrait", 0, column_x[0], portrait_y);
        eng::draw_sprite("spr_credits_portrait", 1, column_x[1], portrait_y);
        eng::draw_sprite("spr_credits_server", 0, column_x[2], portrait_y);
        for (int k = 0; k < 3; ++k) {
            eng::draw_text(eng::font_credits, column_x[k], title_y, title[k], 1, 1, 1, 1, 0, 0x000000);
            eng::draw_text(eng::font_credits, column_x[k], name_y, name[k], 1, 1, 1, 1, 0, 0x000000);
        }
        sc_font(6, 1, 1);
        sc_print(W / 2, studio_y, studio, 0xffffff, true, 0x000000);
        sc_print(W / 2, season_y, season, 0xffffff, true, 0x000000);
        sc_font(0, 1, 1);
        for (std::size_t i = 0; i < asset_lines.size(); ++i)
            sc_print(W / 2, assets_y + assets_step * static_cast<double>(i), asset_lines[i], 0x3a2a1a);
    }
};

}  // namespace

std::vector<std::string> credits_asset_lines(const std::string& file_text) {
    std::vector<std::string> out;
    std::istringstream in(file_text);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const auto bar = line.find('|');
        if (bar == std::string::npos) {
            out.push_back(line);
            continue;
        }
        const std::string title = trimmed(line.substr(0, bar)), text = trimmed(line.substr(bar + 1));
        out.push_back(title.empty() ? text : text.empty() ? title : title + ": " + text);
    }
    return out;
}

// The credits record no scene name.
void credits_build_scene(eng::game& g) {
    create_play_entities(g);
    g.create<credits>(0, 0);
}
