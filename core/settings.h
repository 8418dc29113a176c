// The deployment settings: server, store, signature, save key, links, sibling apps, gift codes, credits.
// Read once at start-up from the installed settings file, the player's own over it, and --set overrides.
#pragma once
#include <array>
#include <string>
#include <vector>

// A sibling app of the same publisher: its package identifier, Persian display name and store page.
struct sibling_app {
    std::string package;
    std::string name;
    std::string link;
    bool operator==(const sibling_app&) const = default;
};

// Every setting; the built-in defaults are the values of config/settings.ini. The key of each in the
// settings file is the member's name, except sibling_app_N_package/_name/_link (N = 1 to 3),
// gift_code_0 … gift_code_9, and the comma lists coding_positions and installed_apps.
struct game_settings {
    std::string server_directory;      // the game server base URL, ends with "/"
    std::string android_package_name;  // the app's package identifier
    std::string store_public_key;      // Base64 of the store's 1024-bit RSA key, SubjectPublicKeyInfo
    std::string mycode;                // the score-signature prefix, shared with the server (secret)
    std::array<int, 5> coding_positions{};  // digest positions of the score signature, increasing, 0 to 31
    std::string save_key;              // the key of the save file's seal (secret)
    std::string tapsell_zone;          // the Tapsell ad-zone identifier, 24 hexadecimal digits
    std::string telegram_link;
    std::string instagram_link;
    std::array<sibling_app, 3> sibling_apps;
    std::array<std::string, 10> gift_codes;  // the gift code of slot 0 to 9
    std::string credits_designer;      // centre column: game designer and programmer
    std::string credits_artist;        // left column: art designer
    std::string credits_server;        // right column: server programmer
    std::string credits_studio;        // the line crediting the studio
    std::vector<std::string> installed_apps;  // package ids taken as installed on the desktop
    std::string data_directory;        // where data and backup live; empty for the user's data folder
    double publish_market = 2;         // 1 Cafe Bazaar build, 2 Myket build
    double test_mode = 0;              // 1 = straight to the menu after the load
    bool debug_keys = false;           // the developer keys T and P answer a hardware keyboard
    bool operator==(const game_settings&) const = default;
};

// The settings of this run: the built-in defaults until settings_load runs.
const game_settings& settings();

// The built-in defaults (the same values as config/settings.ini).
game_settings settings_builtin();

// Parses a settings text; false (and why, in error) when a line, key or value is malformed.
bool settings_parse(const std::string& text, game_settings& out, std::string& error);

// Parses a settings text over the settings in out: keys it holds replace theirs, others stay; out is
// unchanged when the text is malformed (false, and why, in error).
bool settings_parse_over(const std::string& text, game_settings& out, std::string& error);

// Sets one setting from "KEY=VALUE"; false (and why) for an unknown key or a malformed value.
bool settings_override(game_settings& s, const std::string& assignment, std::string& error);

// Reads the settings file (a missing or malformed one gives the built-in defaults and one line on
// stderr), then the player's user_file over it key by key (a missing one is skipped, a malformed one is
// reported and ignored), then applies the overrides in order (a bad one is reported on stderr and skipped).
void settings_load(const std::string& file, const std::vector<std::string>& overrides,
                   const std::string& user_file = "");
