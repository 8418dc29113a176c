// Each blow's fields of the player and transient state, picked by the blow's number.
#include "core/blows.h"

#include <algorithm>

#include "core/player.h"
#include "core/transient.h"

namespace {

int blow_index(int b) { return std::clamp(b, 0, 2); }

}  // namespace

double& blow_fields::attribute(int t) const {
    double* const attributes[3] = {&damage, &dec_energy, &inc_energy};
    return *attributes[std::clamp(t, 0, 2)];
}

blow_fields player_blow(int b) {
    player_state& p = player();
    switch (blow_index(b)) {
    case 0:
        return {p.progress_punch, p.level_punch, p.damage_punch, p.dec_energy_punch, p.inc_energy_punch,
                p.stats_punch};
    case 1:
        return {p.progress_kick, p.level_kick, p.damage_kick, p.dec_energy_kick, p.inc_energy_kick, p.stats_kick};
    default:
        return {p.progress_head, p.level_head, p.damage_head, p.dec_energy_head, p.inc_energy_head, p.stats_head};
    }
}

double& transient_blow_stamina(int b) {
    transient_state& t = transient();
    double* const stamina[3] = {&t.energy_punch, &t.energy_kick, &t.energy_head};
    return *stamina[blow_index(b)];
}
