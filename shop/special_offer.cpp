// The renewal of the special offer at a successful login.
#include "shop/special_offer.h"

#include <cmath>

#include "core/compare.h"
#include "core/player.h"
#include "engine/random.h"

void sc_do_special_offer_renewal(double s) {
    if (!std::isfinite(s) || sc_eq(s, 0)) return;
    if (s < 0) s = 1;
    player_state& p = player();
    p.special_offer_time -= s;
    if (sc_lt(p.special_offer_time, 0) && sc_ge(p.tutorial, 11)) {
        // The first draw never offers the capacity pack; only a repeat of the current offer can lead to it.
        double index = eng::random_choose({0, 1, 2});
        while (sc_eq(index, p.special_offer_index)) index = eng::random_choose({0, 1, 2, 3});
        p.special_offer_index = index;
        p.special_offer_active = 1;
        p.special_offer_time = 43200;
    }
}
