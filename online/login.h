// The two waiting scenes between the load and the menu: the login asks the server how long the player
// was away and catches the world up; the time update makes sure of a user id and reports presence.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/game.h"

// The login scene's entity: one newlogin request, waited for 3 seconds.
struct login : eng::entity {
    double ok = 0;              // 0 waiting, 1 a reply arrived
    std::string reply = "0";    // the reply text
    double failed = 0;          // 1 when the request itself failed (no reply from the server)
    double wait = 0;            // frames waited
    double handle = 0;          // the request's handle, 0 for none

    void on_create() override;  // sends the request, or catches up energy offline and moves on
    void on_step() override;    // the time limit, then what the reply says
    void on_http(const eng::http_event& ev) override;
    void on_draw() override {}

private:
    bool done_ = false;
    void server_missed();
};

// The time-update scene's entity: reports presence and moves on to the menu two seconds later, or
// hands over to get_id when the player has no id yet.
struct update_time : eng::entity {
    void on_create() override;
    void on_alarm(int index) override;  // alarm 0: on to the menu
    void on_draw() override {}
};

// Fetches the server time and makes the user id from it and six random digits, waited for 3 seconds.
struct get_id : eng::entity {
    std::string reply = "0";  // the reply text
    double wait = 0;          // frames waited
    double handle = 0;        // the request's handle

    void on_create() override;
    void on_step() override;  // the time limit
    void on_http(const eng::http_event& ev) override;
    void on_draw() override {}

private:
    bool done_ = false;
};

// The idle fighter of the waiting scenes: stands, shows off every 5 seconds, and is tired at low energy.
struct character : eng::entity {
    double tired = 0;    // 1 while tired
    double counter = 0;  // frames the stand animation has shown

    void on_create() override;
    void on_step() override;
    void on_animation_end() override;  // the show-off returns to standing
};

// True when the id is complete: exactly user_id_length (16) ASCII digits.
bool user_id_complete(const std::string& id);

// A reply body read as a decimal number (blanks around it allowed); nothing when it is not one.
std::optional<double> login_reply_number(std::string_view body);

// Seconds between the last save and now, never negative.
double seconds_since_exit();

// The builders of the two scenes.
void build_login_scene(eng::game& g);
void build_update_time_scene(eng::game& g);
