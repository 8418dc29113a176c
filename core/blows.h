// The three blows, 0 punch, 1 kick, 2 head-butt: each one's fields of the player and transient state,
// as the practice page and the run reach them.
#pragma once

// One blow's fields of the player state.
struct blow_fields {
    double& progress;    // progress_*: the training bar
    double& level;       // level_*: the training level
    double& damage;      // damage_*: strength
    double& dec_energy;  // dec_energy_*: endurance, what a blow costs the run's button
    double& inc_energy;  // inc_energy_*: recovery, how fast the run's button refills
    double& stats;       // stats_*: blows struck, in training and in runs

    // Attribute t: 0 strength, 1 endurance, 2 recovery (held within that range).
    double& attribute(int t) const;
};

// Blow b's fields of the player state; b is held within 0 to 2.
blow_fields player_blow(int b);

// The stamina blow b's run button hands on to the next arena (the transient energy_*); b held within 0 to 2.
double& transient_blow_stamina(int b);
