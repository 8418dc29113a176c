// Named access to the player state and the transient state, for the headless driver and tools.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The value of "player.FIELD" or "transient.FIELD" as text (numbers in their shortest exact form);
// nothing when there is no such field.
std::optional<std::string> state_get(const std::string& name);

// Sets "player.FIELD" or "transient.FIELD" from text; false when there is no such field or the text
// is not a number for a number field.
bool state_set(const std::string& name, const std::string& value);

// The player state and the transient state as one object: {"player": {...}, "transient": {...}}.
nlohmann::json state_json();
