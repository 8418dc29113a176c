// The console's commands on the program's command line: operators (the password read from standard
// input, never from the command line), and every changing operator command written to the audit log
// with the reason given after --reason.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "server/console/store.h"
#include "server/storage.h"

bool is_console_command(const std::string& word);
// operator add NAME | operator remove NAME | operator list.
int run_console_command(const std::vector<std::string>& args, console_store& store, std::istream& in,
                        std::ostream& out, std::ostream& err);
// An operator command (server/operator.h) with --reason TEXT taken out of its arguments; when it changed
// something, the audit log gets who ran it, what and why.
int run_audited_command(std::vector<std::string> args, server_storage& storage, console_store* store,
                        std::ostream& out, std::ostream& err);
const char* console_usage();
