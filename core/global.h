// The two entities of every scene of play: global (world clock, message board, tutorial) and controller
// (store and ad callbacks, the purchase under way).
#pragma once
#include "engine/game.h"

// The world clock's entity, made afresh with every scene of play and every restart of one. It caches the
// effective values the world runs on at creation (perks folded in).
struct global : eng::entity {
    double energy_max = 0;          // E: the energy cap
    double energy_per_sec = 0;      // R: energy regenerated per second
    double finance_capacity = 0;    // C: the gold the store holds
    double finance_efficiency = 0;  // e: gold per worker per second

    void on_create() override;  // computes the four cached values
    void on_step() override;    // the world clock, the message board and the tutorial
    void on_draw() override {}
};

// Receives the store and ad callbacks and keeps the purchase under way; all four 0 when made.
struct controller : eng::entity {
    double iap_special = 0;  // 0 an ordinary pack, otherwise a special offer
    double iap_index = 0;    // number of the pack
    double iap_price = 0;    // its price
    double iap_value = 0;    // what it grants

    void on_create() override;
    void on_draw() override {}
};

// Makes global and controller, as every scene of play does first.
void create_play_entities(eng::game& g);
