// A state machine's state by name: each machine is an enum class whose names carry the numbers the
// driver shows and sets, and its holder keeps the state as that number.
#pragma once

// The state of one machine, read and written through the names of E and held as the number of the name
// (`number`, what the driver publishes).
template <class E>
struct named_state {
    double number = 0;

    constexpr named_state() = default;
    constexpr named_state(E e) : number(static_cast<double>(e)) {}
    constexpr operator E() const { return static_cast<E>(static_cast<int>(number)); }
};

// A modal popup's state as its host keeps it, and the tutorial board's alike.
enum class popup_state : int { closed = 0, requested = 1, shown = 2, closing = -1 };
using popup_state_field = named_state<popup_state>;
