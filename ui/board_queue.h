// Boards the game adds of its own (the welcome back after an absence, and the like) wait here in the
// order they were given, and global shows each once nothing else is up or due: no message, no tutorial
// step, no save notice. They come up on the message board, so its OK closes them.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A board's texts in logical order, unshaped: the title where the message stands, then its lines.
struct queued_board {
    std::string title;
    std::vector<std::string> lines;  // at most queued_board_lines; more are dropped
};

// The most lines a board holds under its title.
constexpr std::size_t queued_board_lines = 5;

// Puts a board at the back of the queue.
void board_queue_push(queued_board b);

// Takes the board at the front and keeps it as the one on show; nothing when the queue is empty.
std::optional<queued_board> board_queue_take();

// The board on show, taken last and not yet closed; nothing when none is.
const queued_board* board_queue_showing();

// The board on show has been closed.
void board_queue_closed();

// Boards waiting, the one on show not counted.
std::size_t board_queue_waiting();

// Empties the queue and forgets the board on show (a fresh start of the game, a test).
void board_queue_clear();
