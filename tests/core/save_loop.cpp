// Saves the player state in a loop until killed; the crash test kills it at random moments.
// Usage: save_loop DATA_DIR. Every save keeps money == gem and a profile name that tells the same count;
// "saved" goes to the output once the first save is on disk.
#include <cstdio>
#include <string>

#include "core/player.h"
#include "core/save.h"
#include "engine/ini.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    set_data_directory(argv[1]);
    if (!sc_load()) {
        std::fprintf(stderr, "save_loop: the save file was refused\n");
        return 3;
    }
    const long first = static_cast<long>(player().money) + 1;
    for (long i = first;; ++i) {
        player().money = static_cast<double>(i);
        player().gem = static_cast<double>(i);
        player().profile_name = "نام " + std::string(static_cast<std::size_t>(i % 40), 'x') + std::to_string(i);
        sc_save();
        if (i == first) {
            std::fputs("saved", stdout);
            std::fflush(stdout);
        }
        if (i % 3 == 0) {
            // A sealed file whose section "hash" stands first makes the next load write the file back.
            std::string text;
            eng::file_read(save_data_path(), text);
            std::size_t at = text.find("[hash]\n");
            eng::file_write_atomic(save_data_path(), text.substr(at) + text.substr(0, at));
            if (!sc_load()) return 3;
        }
    }
}
