// The save file: the player state written to `data` and sealed with an HMAC-SHA1, read back and
// verified at start-up, and copied to `backup` on request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The HMAC-SHA1 of the text under the key, as 40 lower-case hexadecimal digits.
std::string HmacSha1(const std::string& key, const std::string& text);

// Writes the player state to `data` and re-seals it, in one atomic replace, before it returns. Lines of
// the file that are not INI are dropped. Nothing is written while `data` could not be read at the load.
// A save waiting for the writer thread is dropped (this one is newer); one it is writing ends first.
void sc_save();

// The same save with the file's work on the writer thread: the player state is copied here and the
// call returns; the writer reads, merges, seals and replaces `data` (two fsyncs) after. At most one
// write is in flight and one waits; a newer save replaces the one waiting. In the browser (no threads)
// it is sc_save.
void sc_save_in_background();

// Returns once the writer thread has written everything handed to it. The load and the backup wait by
// themselves, as does a plain sc_save for the write under way.
void save_writer_wait();

// What the last save cost: the file's bytes, the game thread's seconds (the copy of the state, and for
// sc_save the whole write), the writer's seconds for the read, seal and replace, and how long the save
// waited before its write began.
struct save_figures {
    std::uint64_t saves = 0;
    std::size_t bytes = 0;
    double frame_seconds = 0, write_seconds = 0, waited_seconds = 0;
};
save_figures save_last_figures();

// A digest of the player state as a save would write it, date_exit left out (every save moves it on):
// two states with the same digest write the same file.
std::uint64_t save_state_digest();

// The digest of the state that the last save of this run put on disk, and when (eng::clock_now); 0 and
// -1 until a save has reached the disk. The autosave compares them with the state now.
std::uint64_t save_written_digest();
double save_written_at();

// Copies `data` to `backup`, replacing an earlier copy.
void sc_backup_save();

// Reads `data` into the player state and checks its seal. True when accepted (a missing file or an empty
// seal is accepted; a file that cannot be read is played over from the defaults, see save_file_unreadable); false when refused: `data` is deleted and the player state is left untouched, and
// the caller shows "Hack" and restarts the game (sc_load_or_refuse does both).
bool sc_load();

// date_exit as the last sc_load read it (the current date-time for a new save): the time the game was last
// saved before this start, which the saves made since (every few seconds while playing) move on in the
// state but not here.
double sc_loaded_date_exit();

// A problem with the save file that the player should hear of, once: two lines for the message board
// (the second may be empty). Taken by the board when it is free; nullopt when there is none.
std::optional<std::pair<std::string, std::string>> save_take_notice();

// True when `data` exists but could not be read at the load: this run plays on from the defaults and
// never writes over it.
bool save_file_unreadable();

// True when the last write of `data` or `backup` did not reach the disk (a full disk, a read-only folder,
// a folder in the file's place). The failure is told once per run; every later save tries again.
bool save_last_write_failed();

// The load of start-up: sc_load, and on a refusal the "Hack" message box and a restart of the game through
// the hooks below. True when accepted.
bool sc_load_or_refuse();

// What the refusal needs from the platform: a blocking message box and a restart of the whole game.
// Until they are set, the message goes to stderr and the restart does nothing.
struct save_hooks {
    void (*message_box)(const std::string& text) = nullptr;
    void (*restart_game)() = nullptr;
};
void save_set_hooks(const save_hooks& hooks);

// The folder of `data` and `backup`: the one set here (--data), else the data_directory setting, else
// $XDG_DATA_HOME/kelvaro, else ~/.local/share/kelvaro. Created when missing.
void set_data_directory(const std::string& folder);
std::string data_directory();

// The paths of `data` and `backup` in the data directory.
std::string save_data_path();
std::string save_backup_path();
