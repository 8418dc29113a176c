// The headless script driver: plays the game from commands, one a line, and prints what it is asked.
// Lines starting with '#' and blank lines are skipped; an unknown command or a malformed line stops the
// script with a message naming the line and a non-zero exit; the end of the script ends the game with 0.
#pragma once
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/device.h"
#include "engine/game.h"

namespace eng {

// Device services without a device: dialogs close at once and are recorded, text inputs take the
// queued answers, links are recorded, installed apps are a list the script sets.
class headless_device : public device {
public:
    void message_box(const std::string& text) override;
    std::optional<std::string> text_input(const std::string& caption, const std::string& initial) override;
    // Takes the next queued answer too: a text for OK, answer-cancel for cancel; cancel when none is queued.
    bool confirm(const std::string& text) override;
    void open_link(const std::string& url) override;
    bool app_installed(const std::string& package) override;
    void end_application() override;

    // Queues the reply of the next text input: a text, or nothing for cancel.
    void queue_answer(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }
    void set_installed(std::vector<std::string> ids) { installed_ = std::move(ids); }
    // What was shown or opened since the last call of the same function.
    nlohmann::json take_dialogs();
    nlohmann::json take_links();

private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<std::string> installed_;
    nlohmann::json dialogs_ = nlohmann::json::array();
    nlohmann::json links_ = nlohmann::json::array();
};

// What the driver reaches outside the runtime; each hook may stay empty.
struct driver_hooks {
    std::function<std::optional<std::string>(const std::string&)> state_get;  // "player.money"
    std::function<bool(const std::string&, const std::string&)> state_set;
    std::function<nlohmann::json()> state_json;
    std::function<nlohmann::json()> sounds;  // what played since the last call
    std::function<nlohmann::json()> http;    // URLs requested since the last call
    std::function<void(bool)> net;           // the network is there or not
    std::function<bool(const std::string&)> screenshot;  // writes the screen as last drawn to a PNG
    std::function<std::string(const std::string&)> shape;  // a text shaped, as "U+XXXX" code points
    // The game's controls, for `tap NAME` and the check of taps by coordinates: whether an entity is a
    // control a finger presses, and its own box in its unturned frame relative to its x, y (left, top,
    // right, bottom; false for none). Without them a box is hit_w × hit_h and no entity is a control.
    std::function<bool(const entity&)> is_control;
    std::function<bool(const entity&, double box[4])> own_box;
    std::string data_dir;                    // where `file data|backup` reads
};

class script_driver {
public:
    // A command's handler: the words after the command, the raw text after the command, and an error
    // text to fill when it returns false.
    using command = std::function<bool(script_driver&, const std::vector<std::string>& words,
                                       const std::string& rest, std::string& error)>;

    script_driver(game& g, headless_device& dev, driver_hooks hooks, std::ostream& out);

    // Adds or replaces a command.
    void add_command(const std::string& name, command fn);
    // Runs a whole script; the exit code of the run.
    int run(std::istream& in);
    // Runs one line; false (with the error) when it is unknown or malformed or an expectation failed.
    bool run_line(const std::string& line, std::string& error);

    // Runs n frames, each moving the fake clock by 1/60 s; real time while a request is in flight.
    void frames(int n);
    // The live entity NAME or NAME#n (the n-th live one of that type, from 1, in the order they were
    // made); nullptr with the error when there is none.
    entity* entity_named(const std::string& name, std::string& error) const;
    // The entity's name as `tap` takes it: its type, with #n when it is not the first of its kind.
    std::string name_of(const entity& e) const;
    // Where `tap NAME` presses e: the centre of its own box, turned with it (its x, y without a box).
    void centre_of(const entity& e, double& x, double& y) const;
    // The first live, shown, unfrozen control whose own box holds (x, y); nullptr for none.
    entity* control_at(double x, double y) const;
    // A value by name: player.F, transient.F, ENTITY.F of the first live entity of that type (ENTITY#n.F of
    // the n-th), `scene` (the current scene's name) or `frame` (frames run).
    std::optional<std::string> value(const std::string& name) const;
    game& the_game() { return game_; }
    // The line being run, exactly as the script has it (for commands whose text is verbatim).
    const std::string& raw_line() const { return raw_; }
    headless_device& dev() { return dev_; }
    const driver_hooks& hooks() const { return hooks_; }
    std::ostream& out() { return out_; }
    // True once `quit` ran or the game ended itself.
    bool finished() const { return finished_; }
    // Kills the process (SIGKILL, nothing saved) right after frame n, as a phone ends a game it needs
    // the memory of; -1 never.
    void kill_after_frames(long long n) { kill_after_ = n; }

private:
    game& game_;
    headless_device& dev_;
    driver_hooks hooks_;
    std::ostream& out_;
    std::map<std::string, command> commands_;
    bool finished_ = false;
    long long kill_after_ = -1;
    std::string raw_;
    int line_ = 0;  // the number of the script line being run
    // KELVARO_TAP_CHECK: "report" lists every tap by coordinates that lands on a control on stderr;
    // any other value stops the script there (the scenario runners set it).
    std::string tap_check_;
};

// Installs the desktop store, its paid purchases kept in the data folder, whose question about a purchase
// waits for the script: `store pay|fail` answers it. For run_headless's `extend`.
void add_store_command(script_driver& d);

// Compares two values as the game does: numbers within 0.00001 are equal, other texts as texts.
// op is one of == != < <= > >=; false for an unknown op.
bool compare_values(const std::string& a, const std::string& op, const std::string& b, bool& known_op);

// JSON on one line; bytes of a text that are not UTF-8 come out as U+FFFD instead of stopping the script.
std::string json_line(const nlohmann::json& j);

}  // namespace eng
