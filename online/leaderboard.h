// The leaderboard: the home page's button, and room_leaderboard, which registers a name, posts the signed
// best score, shows the top list with the player's own rank and pays the prizes the server holds.
#pragma once
#include <array>
#include <string>

#include "engine/game.h"
#include "ui/page.h"

// The home page's leaderboard button: there from a best score of 3; leads to the screen while online.
struct menu_leaderboard : menu_page_button {
    void on_create() override;
    void on_page_click() override;
};

// Makes the leaderboard button at its place on the home page.
void menu_create_leaderboard(eng::game& g);

// The screen's controller: registration, the four requests, the replies, the 10-second refresh and the
// list drawn in three columns.
struct leaderboard_controller : eng::entity {
    double vis = 0;      // 1 while a registration is pending
    double refresh = 0;  // frames since the screen was built
    double posted_named = 0;        // 1 when the score post went out under a registered name
    double score_failure_owed = 0;  // while the failed post's message waits for the board: 1 no answer,
                                    // 2 refused by the server

    // The shaped texts of the top list (rank, name, score per row) and of the player's own row.
    struct drawn_row {
        std::string rank, name, score;
    };
    std::array<drawn_row, 12> rows;
    drawn_row mine;
    int rows_drawn = 3;

    void on_create() override;
    void on_step() override;
    void on_http(const eng::http_event& ev) override;
    void on_global_press() override;
    void on_key(eng::key k) override;
    void on_draw() override;

    // Sends high_score, my_rank and get_score again.
    void ask_list();
    // Shapes the rows from the transient state.
    void shape_rows();
};

// A prize the server holds for the leaderboard name: asked for when made, credited once when its amount
// is a whole number of its unit, and acknowledged at once. The credit and the unacknowledged amount go
// into one save; while an amount is unacknowledged its acknowledgement is sent again and no prize of the
// kind is asked for, so a game killed at any moment neither loses the prize nor is paid it twice.
struct leaderboard_reward : eng::entity {
    int prize = 1;          // 1 coins, 2 gems, 3 vouchers
    std::string pending = "0";
    double armed = 1;
    double credited = 0;    // the amount paid here, acknowledged or not
    long long handle = 0;   // the prize request
    long long ack = 0;      // the acknowledgement under way
    std::string owed;       // the prize's message, waiting for the message board to be free

    void on_create() override;
    void on_step() override;
    void on_http(const eng::http_event& ev) override;
    void on_alarm(int index) override;
    void on_draw() override {}

    // Asks the server for the prize.
    void ask();
    // Credits the pending amount when it is a whole number of the unit and the entity is armed.
    void take_prize();
};
struct leaderboard_reward_1 : leaderboard_reward {
    leaderboard_reward_1() { prize = 1; }
};
struct leaderboard_reward_2 : leaderboard_reward {
    leaderboard_reward_2() { prize = 2; }
};
struct leaderboard_reward_3 : leaderboard_reward {
    leaderboard_reward_3() { prize = 3; }
};

// The number of characters (code points) of a UTF-8 text.
std::size_t leaderboard_name_length(const std::string& text);

// The amount of a prize reply: its digits alone, read as a number (0 without digits).
double leaderboard_prize_amount(const std::string& body);

// Sends the acknowledgement of every prize credited and not yet acknowledged (start-up does, before any
// prize is asked for); the replies go to leaderboard_ack_reply.
void leaderboard_send_acks();
// Takes the server's answer to an acknowledgement that leaderboard_send_acks sent: once the server has
// answered, the prize is no longer unacknowledged (saved). False for any other reply.
bool leaderboard_ack_reply(const eng::http_event& ev);

// Builds room_leaderboard (after the scene's global and controller).
void leaderboard_build_scene(eng::game& g);
