// The two waiting scenes between the load and the menu: login asks the server how long the player was
// away and catches the world up; update_time makes sure the player has a user id and reports presence.
#pragma once
#include <string>

#include "engine/game.h"

// The idle fighter shown while the login scenes wait: stands, shows off every five seconds, tires out.
struct character : eng::entity {
    void on_create() override;
    void on_step() override;               // the stand counter and the tired switch
    void on_animation_end() override;      // the flourish ends back on the stand animation
    double stand_t = 0;
    double tired = 0;
};

// The login scene's entity: the away time from "newlogin.php", or the energy-only catch-up without it.
struct login : eng::entity {
    void on_create() override;             // sends the request, or catches up offline and moves on
    void on_http(const eng::http_event& ev) override;
    void on_step() override;               // the 3-second limit, then the reply's path
    double ok = 0;                         // 0 waiting, 1 reply arrived, 2 finished
    std::string reply = "0";
    double failed = 0;                     // 1 when the request itself failed (no HTTP answer)
    double wait = 0;
    long long handle = 0;
};

// The time-update scene's entity: presence with an id, or get_id without one.
// With an id it also acknowledges again every prize credited and not yet acknowledged.
struct update_time : eng::entity {
    void on_create() override;
    void on_http(const eng::http_event& ev) override;
    void on_alarm(int index) override;     // two seconds after the presence report: the menu
};

// Fetches the server time and makes the user id from it, or gives up after 3 seconds.
struct get_id : eng::entity {
    void on_create() override;
    void on_step() override;
    void on_http(const eng::http_event& ev) override;
    std::string reply = "0";
    double wait = 0;
    long long handle = 0;
};

// Tells the server the player is here ("newupdate.php"), when the player has a user id and the network is
// there; the reply is not read and a failure costs nothing. The program calls it after every minute of
// play and when the player leaves (the window closes, the page is hidden), so that the next login's away
// time is the time the player was really away.
void online_presence();

// Watches the presence reports' answers (also the time-update scene's): a "1" is the server's sight of the
// player, from which the next login's time away counts, so what the device played or paid by itself since
// then is not paid again as time away.
void online_presence_install(eng::game& g);

// A page shown again after `seconds` hidden, its frames stopped: the world catches up as a login does
// (the offer's clock charged all of it, the rest at most eight hours), saves, reports presence and
// queues the welcome-back board. Nothing in the load and login scenes, which catch up by themselves.
void online_resume(double seconds);
