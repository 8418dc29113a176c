// The script commands of the headless driver.
#include "platform/headless/driver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "engine/clock.h"
#include "engine/fixed_step.h"
#include "engine/service_events.h"
#include "engine/store_billing.h"
#include "platform/desktop/desktop_services.h"

namespace eng {
namespace {

// Runs of any white space part the words and there is no quoting, so a command whose text may hold
// spaces takes it from the line through after_words instead.
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The carriage return counts as blank too, so a script with Windows line ends reads the same.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Blank text has no first character to keep, and substr would throw if started from npos.
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The text after the first n words.
std::string after_words(const std::string& s, int n) {
    // Each round skips the blanks, then one word, and leaves i at the blank behind it. For "gold
    // == 12 34" and n = 2, i goes to 4, then 7, and the rest is trimmed to "12 34". Spaces inside
    // the rest are kept as written, which joining the split words again would lose. Fewer than n
    // words, or nothing after them, gives "".
    std::size_t i = 0;
    for (int k = 0; k < n; ++k) {
        i = s.find_first_not_of(" \t", i);
        if (i == std::string::npos) return "";
        i = s.find_first_of(" \t", i);
        if (i == std::string::npos) return "";
    }
    return trim(s.substr(i));
}

// Takes the text only if the whole of it is a finite number: "12px" stops short of the end and
// fails. On failure v may or may not have been written, so callers look at the result first.
bool to_number(const std::string& s, double& v) {
    if (s.empty()) return false;
    const char* b = s.data();
    // from_chars knows a leading minus but no plus, which `clock +SECONDS` needs.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan"; isfinite keeps them out of coordinates and clock
    // steps.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// Stricter than to_number: "3.5" stops at the point and fails, a leading plus fails, and so does a
// number too large for an int.
bool to_int(const std::string& s, int& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Binary mode hands the bytes over unchanged. The ok flag tells a file that cannot be opened from
// an empty one, as both return "".
std::string read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream s;
    if (ok) s << in.rdbuf();
    return s.str();
}

}  // namespace

// Takes nothing from the queued answers, so a message between two questions does not shift which
// answer goes to which.
void headless_device::message_box(const std::string& text) {
    dialogs_.push_back({{"kind", "message"}, {"text", text}});
}

// Does not wait: the answer must have been queued before the frame in which the game asks. An
// empty queue and a queued cancel both return nothing, and both are recorded with a null answer.
std::optional<std::string> headless_device::text_input(const std::string& caption, const std::string& initial) {
    std::optional<std::string> a;
    if (!answers_.empty()) {
        a = answers_.front();
        answers_.pop_front();
    }
    nlohmann::json d{{"kind", "input"}, {"caption", caption}, {"initial", initial}};
    d["answer"] = a ? nlohmann::json(*a) : nlohmann::json(nullptr);
    dialogs_.push_back(d);
    return a;
}

// Shares the queue with text_input. Whatever text was queued means yes, even "no"; refusing takes
// `answer-cancel` or an empty queue.
bool headless_device::confirm(const std::string& text) {
    std::optional<std::string> a;
    if (!answers_.empty()) {
        a = answers_.front();
        answers_.pop_front();
    }
    dialogs_.push_back({{"kind", "confirm"}, {"text", text}, {"answer", a.has_value()}});
    return a.has_value();
}

void headless_device::open_link(const std::string& url) { links_.push_back(url); }

bool headless_device::app_installed(const std::string& package) {
    return std::find(installed_.begin(), installed_.end(), package) != installed_.end();
}

// Asks the game to quit and returns; the frame in progress runs on, and script_driver::frames sees
// quitting() after it.
void headless_device::end_application() { world().quit(0); }

// Swapping with a new array reports each dialog once and leaves an array behind, so a listing with
// no dialogs prints as [] and not as null.
nlohmann::json headless_device::take_dialogs() {
    nlohmann::json d = nlohmann::json::array();
    d.swap(dialogs_);
    return d;
}

nlohmann::json headless_device::take_links() {
    nlohmann::json d = nlohmann::json::array();
    d.swap(links_);
    return d;
}

// Compares as numbers when both sides are numbers, else as text, byte by byte: "10" > "9" holds,
// but "10" > "9a" does not, because '1' sorts before '9'. An unknown operator returns false with
// known_op false, so callers must look at known_op before they trust the result.
bool compare_values(const std::string& a, const std::string& op, const std::string& b, bool& known_op) {
    known_op = true;
    double x, y;
    int c;  // -1, 0, 1
    // Numbers closer than 0.00001 count as equal for every operator, so 0.1 + 0.2 equals 0.3, and
    // 1 < 1.000001 is false while 1 <= 1.000001 is true.
    if (to_number(a, x) && to_number(b, y)) c = std::abs(x - y) < 0.00001 ? 0 : (x < y ? -1 : 1);
    else c = a == b ? 0 : (a < b ? -1 : 1);
    if (op == "==") return c == 0;
    if (op == "!=") return c != 0;
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    if (op == ">") return c > 0;
    if (op == ">=") return c >= 0;
    known_op = false;
    return false;
}

// Fills the command table. A handler gets the words after the command's name and the same text
// unsplit; it returns true, or false with the reason in error, which ends the script. The handlers
// outlive this constructor, so they hold the small helpers below by copy.
script_driver::script_driver(game& g, headless_device& dev, driver_hooks hooks, std::ostream& out)
    : game_(g), dev_(dev), hooks_(std::move(hooks)), out_(out) {
    // "report" makes a tap by coordinates that lands on a control print a notice and go on; other
    // non-empty text makes it fail; empty text turns the check off.
    if (const char* check = std::getenv("KELVARO_TAP_CHECK")) tap_check_ = check;
    using words_t = const std::vector<std::string>&;
    // Must come before a handler indexes w, since the handlers do not check the range again.
    auto need = [](words_t w, std::size_t n, std::string& error, const char* form) {
        if (w.size() == n) return true;
        error = std::string("expected: ") + form;
        return false;
    };
    // Reads w[at] and w[at + 1] unchecked; the word count has to be settled first.
    auto point = [](words_t w, std::size_t at, double& x, double& y, std::string& error) {
        if (to_number(w[at], x) && to_number(w[at + 1], y)) return true;
        error = "coordinates must be numbers";
        return false;
    };
    // Runs no frame itself. `press`, `hold` and `release` leave that to a later `frames`, while
    // `tap` and `drag` run their own.
    auto push = [](script_driver& d, input_event::kind_t k, double x, double y) {
        input_event ev;
        ev.kind = k;
        ev.x = x;
        ev.y = y;
        d.the_game().push_input(ev);
    };

    add_command("frames", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        int n;
        if (!need(w, 1, error, "frames N")) return false;
        // Zero is allowed and runs nothing. The order matters: to_int must succeed before n holds
        // a value worth testing.
        if (!to_int(w[0], n) || n < 0) {
            error = "frames needs a whole number of at least 0";
            return false;
        }
        d.frames(n);
        return true;
    });
    for (const char* name : {"press", "hold", "release"}) {
        const std::string cmd = name;
        add_command(cmd, [=](script_driver& d, words_t w, const std::string&, std::string& error) {
            double x, y;
            if (!need(w, 2, error, (cmd + " X Y").c_str()) || !point(w, 0, x, y, error)) return false;
            if (cmd == "press") push(d, input_event::pointer_down, x, y);
            else if (cmd == "release") push(d, input_event::pointer_up, x, y);
            else {
                // Holding where the finger is not down yet puts it down there.
                if (!d.the_game().input().held) push(d, input_event::pointer_down, x, y);
                // Sent after the press above, so a finger that was up goes down and moves at the
                // same point.
                push(d, input_event::pointer_move, x, y);
            }
            return true;
        });
    }
    // `tap NAME` presses the middle of a control, `tap NAME DX DY` a point that far from its middle (right
    // and down), `tap X Y` a place on the screen.
    add_command("tap", [=](script_driver& d, words_t w, const std::string&, std::string& error) {
        // The number of words picks the form: one or three start with a name, two are a place. A
        // name with a single offset is therefore read as a place and fails as not a number.
        double x, y;
        if (w.size() == 1 || w.size() == 3) {
            double dx = 0, dy = 0;
            if (w.size() == 3 && !point(w, 1, dx, dy, error)) return false;
            const entity* e = d.entity_named(w[0], error);
            if (!e) return false;
            d.centre_of(*e, x, y);
            // The offset is added after centre_of has allowed for the entity's turn, so it runs
            // along the screen's axes even on a turned control.
            x += dx;
            y += dy;
        } else {
            if (!need(w, 2, error, "tap NAME [DX DY] | tap X Y") || !point(w, 0, x, y, error)) return false;
            // Taps by name skip this check, as they follow the control when the layout changes,
            // which fixed coordinates do not.
            if (!d.tap_check_.empty()) {
                if (const entity* on = d.control_at(x, y)) {
                    double cx, cy;
                    d.centre_of(*on, cx, cy);
                    std::ostringstream what;
                    what << "lands on the control " << d.name_of(*on)
                         << " (its middle at " << cx << " " << cy << "): tap it by name";
                    if (d.tap_check_ != "report") {
                        error = what.str();
                        return false;
                    }
                    std::cerr << "script line " << d.line_ << ": tap " << w[0] << " " << w[1] << ": " << what.str()
                              << "\n";
                }
            }
        }
        // Down and up go into separate frames, so the game runs one frame with the finger down
        // before it lifts. If the first frame ends the game, the second frames call runs nothing.
        push(d, input_event::pointer_down, x, y);
        d.frames(1);
        push(d, input_event::pointer_up, x, y);
        d.frames(1);
        return true;
    });
    add_command("drag", [=](script_driver& d, words_t w, const std::string&, std::string& error) {
        double x1, y1, x2, y2;
        int n;
        if (!need(w, 5, error, "drag X1 Y1 X2 Y2 N") || !point(w, 0, x1, y1, error) ||
            !point(w, 2, x2, y2, error))
            return false;
        if (!to_int(w[4], n) || n < 1) {
            error = "drag needs at least 1 frame of moves";
            return false;
        }
        push(d, input_event::pointer_down, x1, y1);
        d.frames(1);
        // Each step multiplies before it divides, so the last move lands on the end point. From x
        // = 0 to 100 with N = 4 the moves go to 25, 50, 75 and 100. With the press and the release
        // the drag takes N + 2 frames.
        for (int i = 1; i <= n && !d.finished(); ++i) {
            push(d, input_event::pointer_move, x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n);
            d.frames(1);
        }
        push(d, input_event::pointer_up, x2, y2);
        d.frames(1);
        return true;
    });
    // Sends a key going down and no matching release, and leaves the frame to a later command.
    add_command("key", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 1, error, "key back|T|P|up|down")) return false;
        input_event ev;
        ev.kind = input_event::key_down;
        ev.k = key_from_name(w[0].c_str());
        if (ev.k == key::none) {
            error = "unknown key " + w[0];
            return false;
        }
        d.the_game().push_input(ev);
        return true;
    });
    add_command("wheel", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 1, error, "wheel up|down")) return false;
        if (w[0] != "up" && w[0] != "down") {
            error = "wheel goes up or down";
            return false;
        }
        input_event ev;
        ev.kind = input_event::wheel_turn;
        ev.wheel = w[0] == "up" ? 1 : -1;
        d.the_game().push_input(ev);
        return true;
    });
    add_command("answer", [](script_driver& d, words_t w, const std::string& rest, std::string& error) {
        if (w.empty()) {
            error = "expected: answer TEXT";
            return false;
        }
        // Queues rest and not the split words, so several spaces inside an answer survive; spaces
        // at its ends are trimmed.
        d.dev().queue_answer(rest);
        return true;
    });
    // A cancel takes a place in the same queue as the answers: `answer-cancel` followed by `answer
    // x` refuses the first question and answers the second with x.
    add_command("answer-cancel", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "answer-cancel")) return false;
        d.dev().queue_answer(std::nullopt);
        return true;
    });
    add_command("net", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 1, error, "net on|off")) return false;
        if (w[0] != "on" && w[0] != "off") {
            error = "net is on or off";
            return false;
        }
        // Without a net hook the command succeeds and changes nothing.
        if (d.hooks().net) d.hooks().net(w[0] == "on");
        return true;
    });
    add_command("clock", [need](script_driver&, words_t w, const std::string&, std::string& error) {
        double s;
        if (!need(w, 1, error, "clock +SECONDS")) return false;
        // The sign is required, so that "clock 60" cannot be taken for a time to set; a minus
        // moves the clock back. No frame runs here.
        if ((w[0][0] != '+' && w[0][0] != '-') || !to_number(w[0], s)) {
            error = "clock takes +SECONDS";
            return false;
        }
        clock_advance(s);
        return true;
    });
    // `hide SECONDS`: the window hidden (minimised) and shown again that many seconds later, as the
    // desktop's and the browser's loops tell it: the sound pauses and the game saves at the hiding, no
    // frame runs meanwhile, and an absence of a minute or more goes to the shown-again hook before the
    // next frame.
    add_command("hide", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        double s;
        if (!need(w, 1, error, "hide SECONDS")) return false;
        if (!to_number(w[0], s) || s < 0) {
            error = "hide takes seconds, at least 0";
            return false;
        }
        game& g = d.the_game();
        absence_watch away;
        // The order matters: the hiding is noted and the game saved before the clock moves, so the
        // save sees the time of leaving. The absence is the difference of the two clock readings,
        // so nothing really waits.
        away.hidden(clock_now());
        if (g.hooks.audio_pause) g.hooks.audio_pause();
        g.run_quit_hook();
        clock_advance(s);
        const auto seconds = away.shown(clock_now());
        if (g.hooks.audio_resume) g.hooks.audio_resume();
        // An absence too short to count gives no seconds, and the hook is then left alone.
        if (seconds && g.hooks.shown_after) g.hooks.shown_after(*seconds);
        return true;
    });
    add_command("installed", [](script_driver& d, words_t w, const std::string&, std::string&) {
        d.dev().set_installed(w);
        return true;
    });
    add_command("event", [](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (w.empty()) {
            error = "expected: event TYPE key=value ...";
            return false;
        }
        callback_map m{{"type", w[0]}};
        for (std::size_t i = 1; i < w.size(); ++i) {
            // Splits at the first '=', so "url=a=b" gives the key "url" and the value "a=b". The
            // value may be empty, the key may not, and neither can hold spaces.
            const auto eq = w[i].find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "expected key=value, not " + w[i];
                return false;
            }
            m[w[i].substr(0, eq)] = w[i].substr(eq + 1);
        }
        d.the_game().push_callback(std::move(m));
        return true;
    });
    add_command("get", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 1, error, "get NAME")) return false;
        auto v = d.value(w[0]);
        if (!v) {
            error = "no value named " + w[0];
            return false;
        }
        d.out() << *v << "\n";
        return true;
    });
    add_command("set", [](script_driver& d, words_t w, const std::string& rest, std::string& error) {
        if (w.size() < 2) {
            error = "expected: set NAME VALUE";
            return false;
        }
        const std::string value = after_words(rest, 1);
        const auto dot = w[0].find('.');
        bool ok = false;
        // These two prefixes go to the game's state before entities are looked at, as in value(),
        // so `set` and `get` agree on what a name means. Without a state_set hook the command
        // fails.
        if (w[0].rfind("player.", 0) == 0 || w[0].rfind("transient.", 0) == 0) {
            ok = d.hooks().state_set && d.hooks().state_set(w[0], value);
        } else if (dot != std::string::npos) {
            // The reason from entity_named is dropped, because the one message below covers a
            // missing entity and a refused field alike.
            std::string unknown;
            entity* e = d.entity_named(w[0].substr(0, dot), unknown);
            ok = e && e->set_field(w[0].substr(dot + 1), value);
        }
        if (!ok) error = "cannot set " + w[0] + " to " + value;
        return ok;
    });
    add_command("expect", [](script_driver& d, words_t w, const std::string& rest, std::string& error) {
        if (w.size() < 2) {
            error = "expected: expect NAME OP VALUE";
            return false;
        }
        // With no third word the value is compared with empty text, so `expect NAME ==` checks
        // that it is empty.
        const std::string want = w.size() >= 3 ? after_words(rest, 2) : "";
        auto v = d.value(w[0]);
        if (!v) {
            error = "no value named " + w[0];
            return false;
        }
        bool known;
        const bool ok = compare_values(*v, w[1], want, known);
        // Tested before ok, since compare_values also returns false for an operator it does not
        // know.
        if (!known) {
            error = "unknown comparison " + w[1];
            return false;
        }
        if (!ok) error = "expectation failed: " + w[0] + " is " + *v + ", expected " + w[1] + " " + want;
        return ok;
    });
    add_command("state", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "state")) return false;
        d.out() << json_line(d.hooks().state_json ? d.hooks().state_json() : nlohmann::json::object()) << "\n";
        return true;
    });
    add_command("entities", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "entities")) return false;
        nlohmann::json list = nlohmann::json::array();
        for (entity* e : d.the_game().live())
            list.push_back({{"type", e->type_name()}, {"x", e->x}, {"y", e->y}, {"depth", e->depth},
                            {"visible", e->visible}, {"frozen", e->frozen()}});
        d.out() << json_line(list) << "\n";
        return true;
    });
    add_command("scene", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "scene")) return false;
        d.out() << d.the_game().scene() << "\n";
        return true;
    });
    using taker = std::function<nlohmann::json(script_driver&)>;
    // Links and dialogs are emptied as they are printed, so a second call shows what came since
    // the first.
    const std::pair<const char*, taker> takers[] = {
        {"sounds", [](script_driver& d) { return d.hooks().sounds ? d.hooks().sounds() : nlohmann::json::array(); }},
        {"http", [](script_driver& d) { return d.hooks().http ? d.hooks().http() : nlohmann::json::array(); }},
        {"links", [](script_driver& d) { return d.dev().take_links(); }},
        {"dialogs", [](script_driver& d) { return d.dev().take_dialogs(); }},
    };
    for (const auto& [name, take] : takers) {
        const std::string cmd = name;
        // Copies the name and the function, because the table is gone once the constructor
        // returns.
        add_command(cmd, [=](script_driver& d, words_t w, const std::string&, std::string& error) {
            if (!need(w, 0, error, cmd.c_str())) return false;
            d.out() << json_line(take(d)) << "\n";
            return true;
        });
    }
    // `services` prints the calls the game made to the store, the ad networks and the review.
    add_command("services", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "services")) return false;
        nlohmann::json out = nlohmann::json::array();
        for (const auto& c : service_calls_take()) out.push_back(c);
        d.out() << json_line(out) << "\n";
        return true;
    });
    // `shape TEXT` prints the code points of the shaped TEXT; TEXT is the rest of the line after the
    // command and one space, spaces at either end included.
    add_command("shape", [](script_driver& d, words_t, const std::string&, std::string& error) {
        if (!d.hooks().shape) {
            error = "this program shapes no text";
            return false;
        }
        // The rest passed to handlers is trimmed, so the untrimmed line is read instead. Only
        // blanks can stand before the command, so the first "shape" found is the command itself,
        // and 5 is its length. "shape  ab " with two spaces gives " ab ".
        const std::string& line = d.raw_line();
        std::size_t at = line.find("shape") + 5;
        if (at < line.size() && line[at] == ' ') ++at;
        std::string text = line.substr(at);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        d.out() << d.hooks().shape(text) << "\n";
        return true;
    });
    add_command("screenshot", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 1, error, "screenshot FILE.png")) return false;
        // A program without the screenshot hook fails with the same message as a file that cannot
        // be written.
        if (!d.hooks().screenshot || !d.hooks().screenshot(w[0])) {
            error = "cannot write " + w[0];
            return false;
        }
        return true;
    });
    add_command("file", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 1, error, "file data|backup")) return false;
        // Two fixed names keep the path inside the data directory.
        if (w[0] != "data" && w[0] != "backup") {
            error = "file is data or backup";
            return false;
        }
        bool ok;
        const std::string text = read_file(d.hooks().data_dir + "/" + w[0], ok);
        d.out() << text;
        // Ends the output with a line break, so the next command's output starts on its own line.
        // A missing file reads as empty and prints nothing.
        if (!text.empty() && text.back() != '\n') d.out() << "\n";
        return true;
    });
    add_command("quit", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "quit")) return false;
        d.the_game().quit(0);
        // No frame runs here to notice quitting(), so the end of the script is marked by hand.
        // Unlike `close`, this skips the quit hook, and so the save.
        d.finished_ = true;
        return true;
    });
    // Leaves as a closed window does: the game saves, then ends.
    add_command("close", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "close")) return false;
        d.the_game().run_quit_hook();
        d.the_game().quit(0);
        d.finished_ = true;
        return true;
    });
    // Ends the process at once (SIGKILL), as a phone ends a game: nothing more runs and nothing is saved.
    add_command("kill", [need](script_driver& d, words_t w, const std::string&, std::string& error) {
        if (!need(w, 0, error, "kill")) return false;
        // SIGKILL gives the process no chance to empty its buffers, so output printed so far would
        // be lost.
        d.out().flush();
        std::raise(SIGKILL);
        return true;
    });
}

// Installs the desktop store with a hook that parks the question instead of answering it, so a
// script can run frames while the purchase is open. The hook and the command share the parked
// answer, which lives as long as either does.
void add_store_command(script_driver& d) {
    // The answer of the purchase the store is asking about, until the script gives it.
    auto waiting = std::make_shared<std::function<void(bool)>>();
    // Paid purchases are kept beside the save, so a later run on the same data directory hands
    // over again those not consumed.
    billing_install(make_desktop_billing(
        [waiting](const std::string&, std::function<void(bool)> answer) { *waiting = std::move(answer); },
        d.hooks().data_dir + "/purchases"));
    d.add_command("store", [waiting](script_driver&, const std::vector<std::string>& w, const std::string&,
                                     std::string& error) {
        if (w.size() != 1 || (w[0] != "pay" && w[0] != "fail")) {
            error = "expected: store pay|fail";
            return false;
        }
        if (!*waiting) {
            error = "no purchase is waiting for an answer";
            return false;
        }
        // The slot is emptied before the call, so a second `store pay` finds nothing waiting, and
        // a purchase asked for during the answer would not be wiped. The game hears the result
        // when the store's delayed answers are next counted down, so a script needs a frame after
        // this.
        auto answer = std::move(*waiting);
        *waiting = nullptr;
        answer(w[0] == "pay");
        return true;
    });
}

// Indent -1 keeps the output on one line, and line breaks inside strings are escaped. Persian text
// is printed as it is, and broken UTF-8 becomes a replacement character where dump would otherwise
// throw.
std::string json_line(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A name added again replaces the earlier command.
void script_driver::add_command(const std::string& name, command fn) { commands_[name] = std::move(fn); }

// Runs up to n frames and stops early once the game quits, so callers may ask for more without
// checking. The clock moves by one frame's length after each, so frame_rate frames make one second
// of game time however fast they really ran.
void script_driver::frames(int n) {
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < n && !finished_; ++i) {
        const auto start = clock::now();
        // Read before the frame, so the frame in which the answer arrives still takes its real
        // length.
        const bool busy = game_.hooks.http_busy && game_.hooks.http_busy();
        game_.run_frame(1.0 / frame_rate);
        clock_advance(1.0 / frame_rate);
        // While a request is in flight frames take their real length, so time-outs mean what they say.
        if (busy) std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / frame_rate));
        // A negative kill_after_ turns this off, and testing the sign first keeps the cast to
        // unsigned from making it a huge number.
        if (kill_after_ >= 0 && game_.frame_count() >= static_cast<std::uint64_t>(kill_after_)) {
            out_.flush();
            std::raise(SIGKILL);
        }
        if (game_.quitting()) finished_ = true;
    }
}

// "box" and "box#1" both mean the first live entity of that type, "box#2" the second, in the order
// of live(). The numbers shift as entities come and go, so a name holds for the moment of the
// call.
entity* script_driver::entity_named(const std::string& name, std::string& error) const {
    const auto hash = name.find('#');
    const std::string type = name.substr(0, hash);
    int n = 1;
    if (hash != std::string::npos && (!to_int(name.substr(hash + 1), n) || n < 1)) {
        error = "the number after # counts from 1";
        return nullptr;
    }
    int seen = 0;
    for (entity* e : game_.live())
        if (e->type_name() == type && ++seen == n) return e;
    // Tells a number that is too high from a type with no live entity at all.
    error = seen ? "there are only " + std::to_string(seen) + " live " + type : "no live entity named " + type;
    return nullptr;
}

// The reverse of entity_named: counts entities of the same type up to e in the same order, so the
// name can be used in a script. The first gets no number, the third becomes "box#3".
std::string script_driver::name_of(const entity& e) const {
    int n = 0;
    for (const entity* o : game_.live())
        if (o->type_name() == e.type_name()) {
            ++n;
            if (o == &e) break;
        }
    return n > 1 ? e.type_name() + "#" + std::to_string(n) : e.type_name();
}

namespace {

// The own box of e through the game's hook, else its explicit hit box; false for none.
bool box_of(const driver_hooks& hooks, const entity& e, double box[4]) {
    // When the hook is there its answer is final; a false does not fall back to hit_w.
    if (hooks.own_box) return hooks.own_box(e, box);
    if (e.hit_w <= 0) return false;
    // Left, top, right, bottom around the entity's position: 40 wide and 20 high gives -20, -10,
    // 20, 10.
    box[0] = -e.hit_w / 2;
    box[1] = -e.hit_h / 2;
    box[2] = e.hit_w / 2;
    box[3] = e.hit_h / 2;
    return true;
}

}  // namespace

void script_driver::centre_of(const entity& e, double& x, double& y) const {
    double box[4];
    // The entity's position stands as the answer when it has no box.
    x = e.x;
    y = e.y;
    if (!box_of(hooks_, e, box)) return;
    // From the unturned frame back onto the screen; the picture is turned counter-clockwise, y down.
    const double a = e.angle * M_PI / 180.0, mx = (box[0] + box[2]) / 2, my = (box[1] + box[3]) / 2;
    // At 90 degrees a box middle 10 to the right of the position adds 0 to x and -10 to y, so it
    // ends up 10 above.
    x += mx * std::cos(a) + my * std::sin(a);
    y += -mx * std::sin(a) + my * std::cos(a);
}

// Returns the first match in the order of live(), without regard to depth, and null when the game
// gives no is_control hook.
entity* script_driver::control_at(double x, double y) const {
    if (!hooks_.is_control) return nullptr;
    for (entity* e : game_.live()) {
        double box[4];
        // box_of comes last because it fills the box that the test below reads, and a control
        // without one cannot be hit.
        if (!e->visible || e->frozen() || !hooks_.is_control(*e) || !box_of(hooks_, *e, box)) continue;
        const double a = e->angle * M_PI / 180.0, dx = x - e->x, dy = y - e->y;
        // Undoes the turn in centre_of: at 90 degrees a point 10 above the position (dx 0, dy -10)
        // becomes lx 10, ly 0 in the unturned box. Points on the edge count as inside.
        const double lx = dx * std::cos(a) - dy * std::sin(a), ly = dx * std::sin(a) + dy * std::cos(a);
        if (lx >= box[0] && lx <= box[2] && ly >= box[1] && ly <= box[3]) return e;
    }
    return nullptr;
}

// Looks a name up in order: the two fixed names, the game's state, then a field as in
// "box#2.value". Nothing is returned for an unknown name, which `get` and `expect` report as an
// error and not as an empty value.
std::optional<std::string> script_driver::value(const std::string& name) const {
    if (name == "scene") return game_.scene();
    if (name == "frame") return std::to_string(game_.frame_count());
    if (name.rfind("player.", 0) == 0 || name.rfind("transient.", 0) == 0)
        return hooks_.state_get ? hooks_.state_get(name) : std::nullopt;
    const auto dot = name.find('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string unknown;
    entity* e = entity_named(name.substr(0, dot), unknown);
    if (!e) return std::nullopt;
    return e->field(name.substr(dot + 1));
}

bool script_driver::run_line(const std::string& raw, std::string& error) {
    // Kept untrimmed for `shape`, which needs the spaces at the ends.
    raw_ = raw;
    const std::string line = trim(raw);
    // Blank lines stop here because words[0] below needs a word. A '#' starts a comment only at
    // the head of a line; elsewhere it is part of the text, as in "box#2".
    if (line.empty() || line[0] == '#') return true;
    const auto words = split_words(line);
    auto it = commands_.find(words[0]);
    if (it == commands_.end()) {
        error = "unknown command " + words[0];
        return false;
    }
    const std::vector<std::string> args(words.begin() + 1, words.end());
    return it->second(*this, args, after_words(line, 1), error);
}

// Stops at the first line that fails and returns 1, so later lines do not run on a state the
// script did not expect. Otherwise the result is the game's exit code if it quit, or 0 when the
// script ran out first.
int script_driver::run(std::istream& in) {
    std::string line;
    int number = 0;
    while (!finished_ && std::getline(in, line)) {
        // Kept in the driver so that a reported tap can name its line.
        line_ = ++number;
        std::string error;
        const bool ok = run_line(line, error);
        // Flushed after each line, before an error is printed, so output and errors appear in the
        // order they happened.
        out_.flush();
        if (!ok) {
            std::cerr << "script line " << number << ": " << trim(line) << ": " << error << "\n";
            return 1;
        }
    }
    return game_.quitting() ? game_.exit_code() : 0;
}

}  // namespace eng
