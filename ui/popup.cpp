// The modal popup of the menu: a captured screen under a dark veil, a board that grows in with an
// overshoot, the question fading in, and its yes and no buttons.
#include <algorithm>

#include "core/compare.h"
#include "ui/global.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/easing.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/popup.h"
#include "ui/sound_cues.h"

namespace {

constexpr double board_frames = eng::frame_rate / 2.0;
constexpr double text_frames = eng::frame_rate / 1.5;
constexpr double grow_frames = eng::frame_rate;

// Popup controls draw above their owner, which draws the popup itself.
constexpr double control_depth = -1010;

}  // namespace

double menu_message_buttons_y() { return transient().message_buttons_y; }

void menu_popup::open(eng::entity& owner, popup_state_field& state, bool save,
                      const std::function<void(menu_popup&)>& make_controls) {
    eng::game& g = eng::world();
    // A capture still held from an earlier opening must go first, because the next line overwrites
    // its only handle here.
    release_capture();
    image = eng::screen_capture();
    std::vector<const eng::entity*> keep{&owner};
    if (const auto* c = g.first<controller>()) keep.push_back(c);
    if (const auto* gl = g.first<global>()) keep.push_back(gl);
    // The controls are made after this freeze, since `keep` does not name them.
    g.freeze_except(keep);
    controls.clear();
    if (make_controls) make_controls(*this);
    // Set only after make_controls has run, so that callback still sees the state as requested.
    // The save below comes after the change to shown.
    state = popup_state::shown;
    board_timer = 0;
    text_timer = 0;
    board_scale = 0.1;
    text_alpha = 0;
    if (save) sc_save();
    sc_sound_popup();
}

void menu_popup::animate() {
    if (board_timer < board_frames) {
        board_timer += 1;
        // The timer advances before the easing, so the last frame lands on the end value 0.1 + 0.9
        // = 1. On the way the scale passes 1 and settles back.
        board_scale = 0.1 + eng::ease_out_back(board_timer, 0, 0.9, board_frames);
    }
    if (text_timer < text_frames) {
        text_timer += 1;
        // The text runs longer than the board and starts slowly: when the board is done, the text
        // is at 3/4 of its time with an alpha of only about 0.34.
        text_alpha = eng::ease_in_circ(text_timer, 0, 1, text_frames);
    }
}

void menu_popup::release_capture() {
    // Zero marks no capture, so calling this again releases nothing twice.
    if (image != 0) eng::image_release(image);
    image = 0;
}

void menu_popup::close(popup_state_field& state) {
    release_capture();
    eng::game& g = eng::world();
    // Controls are held by id, not by pointer, so one that is already gone is simply skipped.
    for (eng::entity_id id : controls)
        if (eng::entity* e = g.find(id)) e->destroy();
    controls.clear();
    g.unfreeze_all();
    state = popup_state::closed;
}

void menu_popup::draw_question(const std::string& shaped_text) const {
    const transient_state& t = transient();
    eng::draw_image(image, 0, 0);
    eng::draw_rectangle(0, 0, eng::screen_w, eng::screen_h, 0x000000, 0.8);
    // The overshoot may enlarge the board beyond full size, but its alpha must stay within 0 to 1,
    // hence the clamp.
    eng::draw_sprite("spr_board", 0, eng::screen_w / 2.0, eng::screen_h / 2.0, board_scale, board_scale, 0,
                     0xffffff, std::clamp(board_scale, 0.0, 1.0));
    sc_font(8, 1, 1);
    sc_print(eng::screen_w / 2.0, eng::screen_h / 2.0, shaped_text, sc_int(t.message_color),
             t.message_outline != 0, sc_int(t.message_outline_color), 1, 0, text_alpha);
}

void menu_popup_step(menu_popup& popup, popup_state_field& state, eng::entity& owner, bool save,
                     const std::function<void(menu_popup&)>& make_controls) {
    // One call handles one state: a popup opened here gets its first animation frame in the next
    // call.
    if (state == popup_state::requested) popup.open(owner, state, save, make_controls);
    else if (state == popup_state::shown) popup.animate();
    else if (state == popup_state::closing) popup.close(state);
}

void menu_question_button::on_create() {
    button::on_create();
    expose("grow_timer", &grow_timer);
    depth = control_depth;
    // is_yes is virtual and is asked here, where the derived button's answer is available, rather
    // than in a constructor.
    sprite = is_yes() ? "spr_button_green" : "spr_button_red";
    caption = sc_persian(is_yes() ? "آره" : "نه");
    xscale = yscale = 0;
    alpha = 0;
}

// The grow-in owns the scale until it ends; the press shrink takes over after that.
void menu_question_button::on_button_step() {
    if (grow_timer >= grow_frames) return;
    grow_timer += 1;
    const double v = eng::ease_in_out_elastic(grow_timer, 0, 1, grow_frames);
    xscale = yscale = v;
    // The elastic curve dips below 0 and swings above 1; the scale follows it, while the alpha is
    // held in range.
    alpha = std::clamp(v, 0.0, 1.0);
}
