// kelvaro-server's HTTP side: the game's requests, checked, answered from the storage.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/settings.h"
#include "server/storage.h"

class game_server {
public:
    // Serves the storage under the settings; now() gives the server time in seconds since 1970.
    game_server(const server_settings& settings, server_storage& storage,
                std::function<long long()> now = nullptr);
    ~game_server();

    // False when HTTPS was asked for and the certificate or its key did not load.
    bool ready() const;
    // Binds the listening socket (port 0 picks a free one); the port, or -1 when it cannot bind.
    int bind();
    // Answers requests until stop(); false when it could not listen.
    bool run();
    // Stops accepting; the requests under way finish and run() returns.
    void stop();
    bool running() const;
    // Called after every reply, before run(), with the route's number in route_names()' order, the
    // status and the seconds it took: the console's figures over the last hours.
    void observe(std::function<void(int route, int status, double seconds)> observer);
    static std::vector<std::string> route_names();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};
