// kelvaro-server's settings: the settings file, then the command line over it.
#pragma once
#include <string>
#include <vector>

#include "online/protocol.h"
#include "server/http_server.h"
#include "server/rate_limit.h"

// 127.0.0.0/8 and ::1.
address_set loopback_addresses();

struct server_settings {
    std::string address = "127.0.0.1";  // loopback unless told otherwise
    int port = 8408;
    std::string db = "kelvaro-server.db";
    int threads = 8;                     // workers answering requests (the database work)
    int io_threads = 2;                  // threads holding the connections
    int connections_per_address = 256;   // open connections one client address may hold
    double rate = 20;                    // requests a second per client address; 0 turns the limit off
    double burst = 40;                   // requests a client may save up
    int read_timeout = 5;                // seconds
    int write_timeout = 30;              // seconds: the span over which a reply must keep write_min_rate
    int write_min_rate = 1024;           // bytes a second a reply must average (0: any progress will do)
    int keep_alive_timeout = 2;          // seconds an idle connection is kept
    int keep_alive_max = 100;            // requests on one connection
    int payload_max = 1024;              // bytes of request body accepted (the game sends none)
    int busy_timeout_ms = 5000;
    bool sync_full = true;
    int prize_lease = 300;               // seconds before an unacknowledged prize is offered again
    int board_rows = 10;                 // rows of the top list
    int max_score = 21;                  // the most one run can score: its arenas hold 6, 6 and 9 obstacles
    std::string web;                     // the browser build's folder, served beside the game's requests
    // The studio's console: its own listener, ADDRESS:PORT ([v6]:PORT), loopback unless told otherwise;
    // empty serves none. Sessions end after console_idle seconds without a request.
    std::string console_listen = "127.0.0.1:8418";
    std::string console_address = "127.0.0.1";
    int console_port = 8418;
    int console_idle = 1800;
    // Seconds between two writes of this server's traffic figures into the database, which every server's
    // console reads.
    int traffic_flush = 10;
    std::string tls_cert, tls_key;       // PEM files: HTTPS when both are given
    // Proxies in front (nginx): from their connections the client is read from X-Forwarded-For, and the
    // per-address connection cap leaves them alone. None by default.
    address_set trusted_proxies;
    // Who may read /metrics: loopback by default (through a trusted proxy, the client behind it counts).
    address_set metrics_from = loopback_addresses();
    std::string access_log;              // a line per request: "-" standard output, a file, "off" or
                                         // empty for none (the program makes empty standard output)
    coding_key coding{"", {3, 9, 14, 20, 27}};
    // The game's key of the save's seal (its settings' save_key): a copy is stored only when its seal
    // verifies under it. Empty: no copy is stored.
    std::string save_key;
    // Tries at a transfer or recovery code one client address may make at once, and all clients together;
    // each comes back over ten minutes.
    int code_guesses = 10;
    int code_guesses_total = 1000;
};

// Reads KEY = VALUE lines (sections, blank lines and # or ; comments skipped) over the given settings.
// False with a reason on an unreadable file, an unknown key or a malformed value.
bool load_server_settings(const std::string& path, server_settings& s, std::string& error);

// Reads ADDRESS:PORT or [IPv6]:PORT.
bool split_listen(const std::string& value, std::string& address, int& port);

// Sets one setting by its key, as the file names it.
bool set_server_setting(const std::string& key, const std::string& value, server_settings& s,
                        std::string& error);

// The transport's limits and time-outs as the settings give them.
http_options transport_options(const server_settings& s);

// A text with the database address's password, wherever it stands (postgresql://user:PASSWORD@...,
// ?password=..., or password=... in a key=value connection string), shown as ***: for every message that
// may quote the address or what the database said about it.
std::string masked_secrets(const std::string& text, const std::string& db);
