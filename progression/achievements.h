// Achievements: twenty long-term goals of three stages each, claimed by hand for coins and experience; the
// home page's button that notices a reached stage and the scrolling room_achievements screen.
#pragma once
#include <array>
#include <string>

#include "engine/game.h"
#include "ui/button.h"
#include "ui/page.h"

constexpr int achievement_count = 20;

// The counter of each achievement, in achievement order.
using achievement_nums = std::array<double, achievement_count>;

// Fills num[0..19] with the twenty counters the achievements read.
void sc_read_achievement_num(achievement_nums& num);

// The threshold of a stage (1 to 3) of achievement i.
double achievement_threshold(int i, int stage);
// The coins and the experience a stage (1 to 3) of achievement i pays.
double achievement_reward(int i, int stage);
double achievement_xp(int i, int stage);
// The text of a stage (1 to 3) of achievement i, in logical order (the sibling app's name for 8).
std::string achievement_text(int i, int stage);

// The home page's achievements button: counts installed sibling apps, shows the news badge for a claimable
// stage, switches achievement_active on the first time one is, and removes itself while it is still 0.
struct menu_achievements : menu_page_button {
    double news = 0;         // 1 while some stage waits to be claimed
    double badge_frame = 0;  // the badge's animation, 0 to 5 by halves

    void on_create() override;
    void on_button_step() override;
    void on_draw() override;
    void on_page_click() override;
};

// Makes the achievements button at its place on the home page.
void menu_create_achievements(eng::game& g);

// The screen: footer, twenty boards in two columns, the scroller and the back key.
struct achievements_controller : eng::entity {
    achievement_nums num{};
    eng::entity_id scroll = 0;  // the scroller
    double content_bottom = 0;  // the y the next row would have

    void on_create() override;
    void on_end_step() override;  // scroller offset → achievement_scroll_pos and every board's y
    void on_key(eng::key k) override;
    void on_draw() override {}
};

// One achievement's board: its stage count, counter and next stage.
struct achievements_board : eng::entity {
    double index = 0;
    double level = 0;   // stages claimed
    double num = 0;     // the counter
    double target = 0;  // threshold of the next stage, −1 when all three are claimed
    double reward = 0, xp = 0;
    std::string text, reward_text, progress_text;  // shaped
    // The scales of the stage and reward texts, one for all rows of the board: the least that the longest
    // of them needs to fit its room, never under the readable floor.
    double text_scale = 1, reward_scale = 1;
    eng::entity_id gift = 0;

    void on_create() override;
    void on_draw() override;
    // Whether the next stage can be claimed now.
    bool claimable() const;
};

// The claim button "دریافت جایزه" of a board, hidden until its stage is reached; pins it while off screen.
struct achievements_gift : button {
    eng::entity_id owner = 0;
    std::string caption_words[2];  // the caption's two words, shaped, drawn one over the other

    void on_create() override;
    void on_button_step() override;
    void on_click() override;
    void on_draw() override;
    bool hit(double px, double py) const override;
    achievements_board* board() const;
};

// The social step of achievement 7: 0 the profile, 1 the Telegram link, 2 the Instagram link.
struct achievements_social : button {
    double stage = 0;

    void on_create() override;
    // Takes stage k: its picture and caption.
    void set_stage(double k);
    void on_click() override;
    bool hit(double px, double py) const override;
};

// Opens the store page of sibling app 1, 2 or 3.
struct achievements_download : button {
    double app = 1;

    void on_create() override;
    void on_click() override;
    bool hit(double px, double py) const override;
};

// Builds room_achievements (after the scene's global and controller).
void achievements_build_scene(eng::game& g);
