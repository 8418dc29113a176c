// The queue of the game's own boards: a process-wide list, so that a board waits across scene changes.
#include "ui/board_queue.h"

#include <deque>
#include <utility>

namespace {

std::deque<queued_board>& waiting() {
    static std::deque<queued_board> q;
    return q;
}

std::optional<queued_board>& showing() {
    static std::optional<queued_board> b;
    return b;
}

}  // namespace

void board_queue_push(queued_board b) {
    if (b.lines.size() > queued_board_lines) b.lines.resize(queued_board_lines);
    waiting().push_back(std::move(b));
}

std::optional<queued_board> board_queue_take() {
    if (waiting().empty()) return std::nullopt;
    showing() = std::move(waiting().front());
    waiting().pop_front();
    return showing();
}

const queued_board* board_queue_showing() { return showing() ? &*showing() : nullptr; }

void board_queue_closed() { showing().reset(); }

std::size_t board_queue_waiting() { return waiting().size(); }

void board_queue_clear() {
    waiting().clear();
    showing().reset();
}
