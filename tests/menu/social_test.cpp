// The settings panel's switches, the gift codes, the review prompt and the profile through the game's
// frame loop, with a scripted device for the text dialogs, and the reading of the asset credits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/device.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "menu/social.h"
#include "online/profile.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"

namespace {

using play::assets_read;
using play::frames;
using play::tap;

// Answers text dialogs from a queue (cancel when it is empty) and records what was asked.
struct scripted_device : eng::device {
    std::deque<std::optional<std::string>> answers;
    // Each dialog adds one caption and one initial text, so both lists share an index; links holds
    // the opened addresses in order.
    std::vector<std::string> captions, initials, links;

    void message_box(const std::string&) override {}
    // The request is recorded before the queue is looked at, so a dialog that ends as a cancel
    // still leaves its caption. A nullopt put in the queue is a cancel at a chosen place.
    std::optional<std::string> text_input(const std::string& caption, const std::string& initial) override {
        captions.push_back(caption);
        initials.push_back(initial);
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void open_link(const std::string& url) override { links.push_back(url); }
    bool app_installed(const std::string&) override { return false; }
    void end_application() override {}
};

// A file that cannot be opened reads as an empty string, with no error raised.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of one key of the save file as it stands on disk.
std::string saved_value(const std::string& key) {
    std::istringstream in(read_text(save_data_path()));
    std::string line;
    // The match needs the whole key and its equals sign at the start of the line, so gift_code_1
    // is not taken for a longer key such as gift_code_10.
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    // A marker rather than an empty string, so a key that was never written differs from one saved
    // with no value.
    return "(missing)";
}

// The game from start-up, with a fresh save folder, the tutorial done and the scripted device.
struct social : play::started_game {
    scripted_device dev;

    void before_start() override { eng::set_device(&dev); }
    // The engine holds a plain pointer to dev, which dies with the fixture, so it is cleared
    // before that.
    void TearDown() override { eng::set_device(nullptr); }

    void enter(const char* scene) {
        g.goto_scene(scene);
        frames(g, 2);
        // A failed ASSERT leaves only this helper; the calling test runs on in the wrong scene.
        ASSERT_EQ(g.scene(), scene);
    }
    // A gift code typed into the dialog (nothing for a cancel), and the restart it asks for.
    void redeem(std::optional<std::string> typed) {
        dev.answers.push_back(std::move(typed));
        sc_do_gift_code();
        // One frame runs with the message set; it is then cleared by hand instead of by a tap on
        // the board, and two more frames run before anything else is typed.
        frames(g, 1);
        transient().message.clear();
        frames(g, 2);
    }
};

using gift_codes = social;

TEST_F(gift_codes, every_slot_pays_its_amount_once_with_its_message) {
    struct slot_case {
        int slot;
        double ratio;
        double coins, voucher;
        const char* message;
    };
    // Coins go to money; a voucher is added to iap_reward and taken off iap_value. The ratio
    // multiplies the slot's amount: slot 0 pays 1000 at ratio 1 and 3000 at ratio 3.
    const slot_case cases[] = {
        {0, 1, 1000, 0, "شما 1,000 سکه هدیه دریافت کردید"},
        {0, 3, 3000, 0, "شما 3,000 سکه هدیه دریافت کردید"},
        {1, 1, 0, 500, "شما 500 تومان، خرید رایگان دریافت کردید"},
        {2, 1, 0, 2000, "شما 2,000 تومان، بن خرید دریافت کردید"},
        {6, 1, 0, 2000, "شما 2,000 تومان، بن خرید دریافت کردید"},
        {7, 1, 0, 3000, "شما 3,000 تومان، بن خرید دریافت کردید"},
        {8, 2, 0, 8000, "شما 8,000 تومان، بن خرید دریافت کردید"},
        {9, 1, 0, 2000, "شما 2,000 تومان، بن خرید دریافت کردید"},
    };
    enter("room_menu");
    for (const slot_case& c : cases) {
        SCOPED_TRACE(c.slot);
        player_state& p = player();
        // Clearing the used flags lets slot 0 be redeemed again in its second row, and the fixed
        // starting amounts keep each row independent of the one before.
        p.gift_code.fill(0);
        p.gift_code_ratio = c.ratio;
        p.money = 100;
        p.iap_reward = 50;
        p.iap_value = 70;
        // The code is read from the settings, so the test holds whatever codes are configured.
        dev.answers.push_back(settings().gift_codes[c.slot]);
        sc_do_gift_code();
        EXPECT_EQ(transient().message, c.message);
        EXPECT_DOUBLE_EQ(p.money, 100 + c.coins);
        EXPECT_DOUBLE_EQ(p.iap_reward, 50 + c.voucher);
        // The value has no floor at zero: slot 8 at ratio 2 pays 8000, so iap_reward goes from 50
        // to 8050 and iap_value from 70 to -7930.
        EXPECT_DOUBLE_EQ(p.iap_value, 70 - c.voucher);
        EXPECT_EQ(p.gift_code[c.slot], 1);
        EXPECT_EQ(saved_value("gift_code_" + std::to_string(c.slot)), "1");
        frames(g, 1);
        transient().message.clear();
        frames(g, 2);

        // The same code again with its flag still set: only the refusal message may appear, and
        // the amounts stay as after the first payment.
        dev.answers.push_back(settings().gift_codes[c.slot]);
        sc_do_gift_code();
        EXPECT_EQ(transient().message, "از این کد قبلا استفاده کردید");
        EXPECT_DOUBLE_EQ(p.money, 100 + c.coins);
        EXPECT_DOUBLE_EQ(p.iap_reward, 50 + c.voucher);
        frames(g, 1);
        transient().message.clear();
        frames(g, 2);
    }
    EXPECT_EQ(dev.captions.front(), "کد هدیه را به زبان انگلیسی وارد کنید");
    EXPECT_EQ(dev.initials.front(), "");
}

TEST_F(gift_codes, a_wrong_text_changes_and_saves_nothing) {
    // One number with a space after or before it, in Persian digits, a digit short and a digit
    // long, then an empty text and a cancel. All must end in the same refusal.
    const std::optional<std::string> wrong[] = {"1398 ", " 1398", "۱۳۹۸", "139", "13988", "", std::nullopt};
    enter("room_menu");
    // Saving first puts a file on disk to compare with; its whole text is checked after each
    // attempt, so a change to any key shows.
    sc_save();
    const std::string before = read_text(save_data_path());
    const double money = player().money;
    for (const auto& typed : wrong) {
        SCOPED_TRACE(typed.value_or("(cancelled)"));
        dev.answers.push_back(typed);
        sc_do_gift_code();
        EXPECT_EQ(transient().message, "کد وارد شده اشتباه است");
        frames(g, 1);
        transient().message.clear();
        frames(g, 2);
        EXPECT_DOUBLE_EQ(player().money, money);
        EXPECT_DOUBLE_EQ(player().iap_reward, 0);
        for (double flag : player().gift_code) EXPECT_EQ(flag, 0);
        EXPECT_EQ(read_text(save_data_path()), before);
    }
}

// A slot whose code the deployment left empty is not redeemed by a cancelled dialog.
TEST_F(gift_codes, a_slot_without_a_code_never_matches) {
    // The settings are global and are loaded here with an override for slot 3 alone. The checks
    // below are EXPECTs, which do not leave the test, so the reload at its end still runs and
    // drops the override.
    settings_load("no_such_settings_file", {"gift_code_3="});
    enter("room_menu");
    redeem(std::nullopt);
    redeem("");
    EXPECT_EQ(player().gift_code[3], 0);
    EXPECT_DOUBLE_EQ(player().iap_reward, 0);
    settings_load("no_such_settings_file", {});
}

TEST_F(social, the_switches_are_written_by_the_next_save) {
    enter("room_menu");
    // Puts the switches on disk as 1, so the checks after the taps can tell the old file from a
    // new one.
    sc_save();
    menu_controller* m = g.first<menu_controller>();
    m->setting = popup_state::requested;
    // The popup's controls need time to grow in before they can be tapped.
    frames(g, 70);
    tap(g, 525, 160);  // music
    tap(g, 275, 160);  // sound
    EXPECT_EQ(player().music, 0);
    EXPECT_EQ(player().sound, 0);
    // The switch acts on the playing music at once, while the file keeps its old value until
    // sc_save.
    EXPECT_FALSE(eng::audio().is_playing("music_menu"));
    EXPECT_EQ(saved_value("music"), "1");
    EXPECT_EQ(saved_value("sound"), "1");
    sc_save();
    EXPECT_EQ(saved_value("music"), "0");
    EXPECT_EQ(saved_value("sound"), "0");
}

TEST_F(social, the_social_steps_are_saved_when_they_move) {
    enter("room_menu");
    // Each link moves the step on by one from here, 1 to 2 and then 2 to 3. No sc_save is called
    // between them, so the new values on disk come from the steps themselves.
    player().perfect_social = 1;
    sc_do_open_telegram();
    EXPECT_EQ(saved_value("perfect_social"), "2");
    sc_do_open_instagram();
    EXPECT_EQ(saved_value("perfect_social"), "3");
    EXPECT_EQ(dev.links, (std::vector<std::string>{settings().telegram_link, settings().instagram_link}));
}

using review = social;

TEST_F(review, the_prompt_comes_only_when_due) {
    struct due_case {
        double market, app_review, level, point;
        bool shown;
    };
    // Shown only with market 1 and no points into the level: the first question (app_review 0)
    // appears at level 2 but not at level 1, the second (app_review 1) at level 5, and app_review
    // 2 shows nothing.
    const due_case cases[] = {
        {1, 0, 2, 0, true},  {1, 1, 5, 0, true},   {1, 2, 5, 0, false}, {1, 0, 1, 0, false},
        {1, 0, 2, 1, false}, {2, 0, 2, 0, false}, {2, 1, 5, 0, false},
    };
    for (const due_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.market << " " << c.app_review << " " << c.level << " " << c.point);
        transient().publish_market = c.market;
        player().app_review = c.app_review;
        player().xp_level = c.level;
        player().xp_point = c.point;
        enter("room_menu");
        frames(g, 2);
        EXPECT_EQ(g.first_named("app_review") != nullptr, c.shown);
        // Leaving for another scene makes the next case enter the menu afresh with its own values.
        g.goto_scene("room_credits");
        frames(g, 2);
    }
}

// "No" ends the prompt for good from either question, and pays nothing.
TEST_F(review, no_ends_it_from_either_question) {
    for (double asked : {0.0, 1.0}) {
        SCOPED_TRACE(asked);
        transient().publish_market = 1;
        player().app_review = asked;
        // Level 3 is enough for both questions, as the ASSERT below confirms for each.
        player().xp_level = 3;
        player().money = 10;
        enter("room_menu");
        frames(g, 2);
        ASSERT_NE(g.first_named("app_review"), nullptr);
        tap(g, 300, 400);
        frames(g, 2);
        // 2 is the value that keeps the prompt away in the test above.
        EXPECT_EQ(player().app_review, 2);
        EXPECT_EQ(saved_value("app_review"), "2");
        EXPECT_DOUBLE_EQ(player().money, 10);
        EXPECT_EQ(g.first_named("app_review"), nullptr);
        EXPECT_EQ(g.first_named("app_review_yes"), nullptr);
    }
}

using profile = social;

// Box 3 stands at (600, 260): beyond 50 px right the day, beyond 50 px left the year, else the month;
// above the centre up, from the centre down.
TEST_F(profile, a_press_on_the_birth_date_steps_the_part_under_it) {
    struct date_case {
        double x, y;
        double year, month, day;  // before
        double want_year, want_month, want_day;
    };
    // The rows sit on the borders: x 651 is the day but 650 still the month, 549 the year but 550
    // the month, and y 260 already counts as down. Each part wraps without touching the others:
    // day 1 down gives 31, month 12 up gives 1, year 1396 up gives 1300.
    const date_case cases[] = {
        {651, 250, 1370, 1, 1, 1370, 1, 2},     {651, 260, 1370, 1, 1, 1370, 1, 31},
        {660, 270, 1370, 6, 31, 1370, 6, 30},   {660, 250, 1370, 6, 31, 1370, 6, 1},
        {650, 250, 1370, 1, 1, 1370, 2, 1},     {550, 270, 1370, 1, 1, 1370, 12, 1},
        {600, 250, 1370, 12, 1, 1370, 1, 1},    {549, 250, 1396, 1, 1, 1300, 1, 1},
        {549, 270, 1300, 1, 1, 1396, 1, 1},     {520, 270, 1370, 1, 1, 1369, 1, 1},
    };
    enter("room_profile");
    for (const date_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        player_state& p = player();
        p.profile_birth_year = c.year;
        p.profile_birth_month = c.month;
        p.profile_birth_day = c.day;
        tap(g, c.x, c.y);
        EXPECT_EQ(p.profile_birth_year, c.want_year);
        EXPECT_EQ(p.profile_birth_month, c.want_month);
        EXPECT_EQ(p.profile_birth_day, c.want_day);
        // The day is looked up on disk even when the month or year moved, so each press must have
        // saved. The cast gives "2" where to_string of a double would give "2.000000".
        EXPECT_EQ(saved_value("profile_birth_day"), std::to_string(static_cast<int>(c.want_day)));
    }
}

TEST_F(profile, the_profile_completes_the_first_social_step_once) {
    enter("room_profile");
    player_state& p = player();
    // The answers are used in the order of the taps. These fill three of the four text boxes, so
    // the step stays at 0 until the fourth is filled.
    dev.answers = {"Sara", "Tehran", "0912"};
    tap(g, 600, 165);
    tap(g, 200, 260);
    tap(g, 600, 355);
    EXPECT_EQ(p.perfect_social, 0);
    // An OK with an empty text stores it empty.
    dev.answers = {"s@example.com", ""};
    tap(g, 200, 355);
    EXPECT_EQ(p.perfect_social, 1);
    EXPECT_EQ(saved_value("perfect_social"), "1");
    // Takes the empty text left in the queue. The name is lost, yet the step already reached stays
    // at 1.
    tap(g, 600, 165);
    EXPECT_EQ(p.profile_name, "");
    EXPECT_EQ(p.perfect_social, 1);

    // Later steps are not taken back by a profile that is complete again.
    p.perfect_social = 2;
    dev.answers = {"Sara"};
    tap(g, 600, 165);
    EXPECT_EQ(p.perfect_social, 2);
    // Text values stand in quotes in the save file, and saved_value returns them unstripped,
    // unlike the bare numbers.
    EXPECT_EQ(saved_value("profile_name"), "\"Sara\"");
}

TEST_F(profile, the_menu_button_needs_the_achievements) {
    player().achievement_active = 0;
    enter("room_menu");
    EXPECT_EQ(g.first_named("menu_profile"), nullptr);
    player().achievement_active = 1;
    // The flag changed while the menu was standing, so the scene is built again before the button
    // is looked for.
    g.restart_scene();
    frames(g, 2);
    ASSERT_NE(g.first_named("menu_profile"), nullptr);
}

TEST(credits, asset_lines_are_read_as_title_and_text) {
    // Comment and blank lines are dropped, and spaces and the carriage return around each part are
    // trimmed. The bar becomes a colon and a space, but a title with nothing after its bar stands
    // alone, and a line without a bar is kept whole.
    const std::string file =
        "# a comment\n"
        "Fluent Emoji | © Microsoft Corporation, MIT\n"
        "\n"
        "  Vazirmatn|SIL OFL 1.1  \r\n"
        "Plain line\n"
        "Title only |\n";
    EXPECT_EQ(credits_asset_lines(file),
              (std::vector<std::string>{"Fluent Emoji: © Microsoft Corporation, MIT", "Vazirmatn: SIL OFL 1.1",
                                        "Plain line", "Title only"}));
}

}  // namespace
