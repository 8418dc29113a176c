// The queue of store and ad callbacks, and the record of every call the game made to those services.
// Callbacks wait here until the loop drains them between frames and hands each map to the entities.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace eng {

// A callback as the store or an ad network sends it: "type" names it, other keys carry its values.
using callback_map = std::map<std::string, std::string>;

// Queues a callback for the next drain (the services, and the driver's `event` command).
void service_event_push(callback_map event);
// Every queued callback, oldest first; the queue is empty afterwards.
std::vector<callback_map> service_events_drain();

// One call the game made to an outside service, with its values in order.
struct service_call {
    std::string service;  // "billing", "tapsell", "chartboost", "admob", "review"
    std::string call;     // "init", "purchase", "request_ad", "show_ad", ...
    std::vector<std::string> args;
};

// {"service", "call", "args"}, as the driver prints a call.
void to_json(nlohmann::json& out, const service_call& call);

// Appends a call to the record.
void service_call_record(service_call call);
// Every call since the last take (the driver prints them).
std::vector<service_call> service_calls_take();
// Every call since start-up or the last reset, for tests.
const std::vector<service_call>& service_calls_all();
// Empties the queue and the record (tests and a restart of the whole game).
void service_reset();

// Moves the installed store, ad and review services on by one frame; called by the loop once a frame
// before it drains the callbacks.
void services_update_frame();

}  // namespace eng
