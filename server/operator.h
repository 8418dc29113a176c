// kelvaro-server's operator commands: prizes for leaderboard names, the player list, device times.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "server/storage.h"

// True when the word names an operator command.
bool is_operator_command(const std::string& word);

// Runs one command (its name first, then its arguments) on the storage; the exit status.
int run_operator_command(const std::vector<std::string>& args, server_storage& storage, std::ostream& out,
                         std::ostream& err);

// The commands, one line each, for --help.
const char* operator_usage();
