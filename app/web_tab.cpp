// The two boards of the game in one tab at a time, drawn as the game's message boards: the veil, the
// board growing in, the text in the message font and a button of the game's with its tap.
#include "app/web_tab.h"

#include <algorithm>
#include <string>

#include "engine/easing.h"
#include "engine/gfx.h"
#include "online/login.h"
#include "platform/web/web.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/button.h"
#include "ui/sound_cues.h"

const char* const web_tab_scene = "room_other_tab";

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;
constexpr double F = eng::frame_rate;

constexpr double board_depth = -1100;
constexpr double text_y = H / 2 - 40;
constexpr double button_y = H / 2 + 70;

const char* const elsewhere_line = "بازی در زبانهٔ دیگری باز است";
const char* const coming_line = "بازی از زبانهٔ دیگر به اینجا می‌آید…";
const char* const gone_line = "بازی به زبانهٔ دیگری رفت و آنجا ادامه دارد";
const char* const here_caption = "بازی در همین زبانه";

// The veil, the board at its scale and the line faded in, over whatever the scene drew beneath.
void draw_board(double scale, double text_alpha, const std::string& line) {
    eng::draw_rectangle(0, 0, W, H, 0x000000, 0.6);
    eng::draw_sprite("spr_board", 0, W / 2, H / 2, scale, scale, 0, 0xffffff, std::clamp(scale, 0.0, 1.0));
    sc_font(8, 1, 1);
    sc_print(W / 2, text_y, line, 0x000000, false, 0, 1, 0, text_alpha);
}

struct tab_board;

// Asks for the game in this tab.
struct tab_here : button {
    double grow_timer = 0;
    void on_create() override {
        button::on_create();
        depth = board_depth - 10;
        sprite = "spr_button_green";
        caption = sc_persian(here_caption);
        xscale = yscale = 0;
        alpha = 0;
        expose("grow_timer", &grow_timer);
    }
    void on_button_step() override {
        sc_effect_button_pop_in(*this, grow_timer);
    }
    void on_click() override;
};

// The second tab's board: waits for the button, then for the lock and the save folder, then starts the
// game as a first tab would.
struct tab_board : eng::entity {
    std::function<bool()> opened;
    double board_timer = 0, text_timer = 0;
    double board_scale = 0.1, text_alpha = 0;
    double state = 0;  // 0 the game is elsewhere, 1 asked for (the other tab saves and lets go), 2 here,
                       // 3 the start goes on
    std::string line;  // shaped
    eng::entity_id button_id = 0;

    void on_create() override {
        depth = board_depth;
        expose("state", &state);
        expose("line", &line);
        const eng::web_tab t = eng::web_tab_state();
        if (t == eng::web_tab::elsewhere) {
            line = sc_persian(elsewhere_line);
            button_id = eng::world().create<tab_here>(W / 2, button_y)->id();
        } else {
            asked();
        }
        sc_sound_message();
    }
    void asked() {
        state = 1;
        line = sc_persian(coming_line);
        text_timer = 0;
        if (eng::entity* b = eng::world().find(button_id)) b->destroy();
        button_id = 0;
    }
    void on_step() override {
        if (board_timer < F / 2) {
            board_timer += 1;
            board_scale = 0.1 + eng::ease_out_back(board_timer, 0, 0.9, F / 2);
        }
        if (text_timer < F / 1.5) {
            text_timer += 1;
            text_alpha = eng::ease_in_circ(text_timer, 0, 1, F / 1.5);
        }
        // (Also without the button: the lock's first answer may come after the game began.)
        if (state < 2 && eng::web_tab_state() == eng::web_tab::held) {
            if (eng::entity* b = eng::world().find(button_id)) b->destroy();
            button_id = 0;
            state = 2;
        }
        if (state == 2 && opened && opened()) {
            state = 3;
            eng::world().goto_scene("room_load");
        }
    }
    void on_draw() override {
        eng::draw_sprite("spr_login_bg", 0, 0, 0);
        draw_board(board_scale, text_alpha, line);
    }
};

void tab_here::on_click() {
    auto* b = eng::world().first<tab_board>();
    if (!b || b->state != 0 || grow_timer < F / 2) return;
    eng::web_tab_take();
    b->asked();
}

void build_other_tab(eng::game& g, const std::function<bool()>& opened) {
    // With the game here and its folder read in (a tab that started the game again), the start goes on.
    if (eng::web_tab_state() == eng::web_tab::held && opened()) {
        g.goto_scene("room_load");
        return;
    }
    g.create<character>(W / 2 + 50, H / 2 + 100);
    g.create<tab_board>(0, 0)->opened = opened;
}

// The first tab's last picture: the scene as it stood, the board and its button, all at rest.
struct tab_gone : eng::entity {
    std::string line;
    void on_create() override {
        depth = board_depth;
        sprite = "spr_button_green";
        line = sc_persian(gone_line);
        expose("line", &line);
    }
    void on_draw() override {
        draw_board(1, 1, line);
        sc_draw_button(*this, sc_persian(here_caption), 11);
    }
};

}  // namespace

void web_tab_add_scene(eng::game& g, std::function<bool()> opened) {
    g.add_scene(web_tab_scene, [opened](eng::game& game) { build_other_tab(game, opened); });
}

void web_tab_gone_board(eng::game& g) {
    if (g.exists<tab_gone>()) return;
    g.create<tab_gone>(W / 2, button_y);
}
