// The copy of the save on the game server: uploaded as progress is made, taken back at start when it is
// newer, carried to another device by a short code or a recovery code; two copies that both moved on are
// shown side by side and the player chooses. Every request is a form POST: no secret, code or save ever
// stands in a URL.
#pragma once
#include <functional>
#include <string>

#include "core/player.h"
#include "engine/game.h"

// The request bodies, each a form (application/x-www-form-urlencoded) for save.php or transfer.php.
std::string cloud_form_put(const player_state& p, const std::string& copy);
std::string cloud_form_get(const player_state& p);
std::string cloud_form_make(const player_state& p);
std::string cloud_form_recovery_make(const player_state& p);
// `type` take or recover, with the new device's own id and secret.
std::string cloud_form_take(const std::string& type, const std::string& code, const std::string& device,
                            const std::string& secret);
// A code as the player typed it, with spaces and dashes dropped and upper case: 16 characters make a
// recovery code, anything else is tried as a transfer code.
std::string cloud_code_typed(const std::string& typed);

// What was bought with money in a copy since a base: coins, gems and the money they cost.
struct cloud_bought {
    double coins = 0, gems = 0, paid = 0;
    bool any() const { return coins > 0 || gems > 0 || paid > 0; }
};
// The purchases of `p` beyond the counts of the base it stands on (cloud_base_*), none below zero.
cloud_bought cloud_bought_since(const player_state& p, double base_coins, double base_gems, double base_paid);
// Adds purchases to a state: the coins and gems themselves and the counts that record them.
void cloud_add_bought(player_state& p, const cloud_bought& b);

// The program's part: replies to the copy's requests go to the copy whatever scene is up (installed over
// the game's reply hook); the menu starts the start check, or the check after a refused upload; every
// minute of play uploads what changed; leaving uploads at once.
void cloud_install(eng::game& g);
void cloud_menu_started(eng::game& g);
void cloud_minute();
void cloud_leaving();

// Forgets this run's memory (tests).
void cloud_reset();

// The settings' transfer screen asks through these; `done` gets "" on success or the one line to show
// (a line break in it starts the message board's second line).
// A transfer code for this player, after this device's latest progress went up: the code and when it ends.
void cloud_make_code(std::function<void(const std::string& line, const std::string& code)> done);
// A new recovery code, replacing the one before.
void cloud_make_recovery(std::function<void(const std::string& line, const std::string& code)> done);
// Brings the progress of a transfer or recovery code here and binds this device to it; after a recovery
// a new recovery code is made and handed back as `code`.
void cloud_take_code(const std::string& typed,
                     std::function<void(const std::string& line, const std::string& code)> done);
// True while one of the three is waiting for the server.
bool cloud_busy();
// Where this device's progress stands on the server, in one line for the transfer screen: all of it there,
// none yet, or when the last copy got there (or that the newest changes did not), "" for a player the
// server does not know. Uploads that fail in the background say nothing; this line is where it shows.
std::string cloud_status_line();

// The texts the player reads.
extern const char* const cloud_line_offline;
extern const char* const cloud_line_taken;
extern const char* const cloud_line_restored;
