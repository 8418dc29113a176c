// The device's own id and secret, and the user id as the requests carry it: shared by the login, the
// leaderboard and the save's copy on the server.
#pragma once
#include <string>

// 32 lower-case hexadecimal digits of the system's random source (128 bits).
std::string online_random_key();

// The device's id and secret, made once and saved before any request carries them. The server binds the
// first pair that proves itself for a user id to it, and knows the player's device by it from then on.
void online_ensure_device();

// The id travels unencoded in every request: only digits, and as many as a user id has, make one.
bool online_complete_id(const std::string& id);
