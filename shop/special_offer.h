// The special offer's clock: it runs only through the absence the server reports, and a new offer is
// drawn once it has run out and the tutorial is over.
#pragma once

// Charges the offer's clock with s seconds away (a negative s counts as 1, 0 does nothing); once the
// clock is below 0 and the tutorial is complete, a different offer goes on sale for 43200 seconds.
void sc_do_special_offer_renewal(double s);
