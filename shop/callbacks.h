// What reaches controller from outside: the store's answers to a purchase and the ad networks' answers,
// read as the store's while a purchase is pending, else as the answer to the request kind in social_request.
#pragma once
#include "engine/game.h"
#include "ui/global.h"

void shop_callback(controller& c, const eng::callback_map& event);
