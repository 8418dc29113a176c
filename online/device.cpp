// The device's own id and secret, and the user id as the requests carry it.
#include "online/device.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "online/protocol.h"

std::string online_random_key() {
    std::random_device source;
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = source();
        // Starting at the top four bits keeps leading zeros: a word of 0x2f adds "0000002f", so
        // four words always give 32 digits.
        for (int shift = 28; shift >= 0; shift -= 4) out += hex[(word >> shift) & 15];
    }
    return out;
}

void online_ensure_device() {
    player_state& p = player();
    // If either half is malformed both are replaced, since they are used as a pair; a valid pair
    // returns without saving.
    if (protocol_is_device_key(p.device_id) && protocol_is_device_key(p.device_secret)) return;
    p.device_id = online_random_key();
    p.device_secret = online_random_key();
    sc_save();
}

bool online_complete_id(const std::string& id) {
    // all_of is true for empty text, so rejecting an empty id rests on the length test.
    return static_cast<double>(id.size()) == transient().user_id_length &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}
