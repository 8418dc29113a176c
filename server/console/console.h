// The studio's console: pages rendered by the server under /console/, on a listener of their own, behind
// an operator's login. Today's figures, the players with their prizes and devices, the leaderboard with
// its moderation, and the audit log of every change.
#pragma once
#include <functional>
#include <memory>

#include "server/console/store.h"
#include "server/console/traffic.h"
#include "server/settings.h"
#include "server/storage.h"

class console_server {
public:
    // The figures of requests are read from the database, every server's summed; traffic, this server's
    // writer of them, may be null, and is asked to write what it holds before each read. now() gives the
    // time in seconds since 1970.
    console_server(const server_settings& settings, server_storage& storage, console_store& store,
                   traffic_writer* traffic, std::function<long long()> now = nullptr);
    ~console_server();
    bool ready() const;
    // Binds console_address:console_port (port 0 picks a free one); the port, or -1.
    int bind();
    bool run();
    void stop();
    bool running() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};
