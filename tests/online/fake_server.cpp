// A game server that answers what it is told, for the login scenarios the real server never produces:
// odd away times, a server that hangs, a short time text. Listens on a free loopback port, prints it,
// and ends on SIGTERM or SIGINT, or by itself after --lifetime seconds.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

struct fake_replies {
    std::string login = "1";      // body of newlogin.php
    int login_status = 200;       // HTTP status of newlogin.php
    bool login_hang = false;      // newlogin.php never answers (within the lifetime)
    std::string time = "1700000000";  // body of time.php
    int lifetime = 30;            // seconds before the server ends by itself
};

bool parse(int argc, char** argv, fake_replies& f) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--login" && has_value) f.login = argv[++i];
        else if (a == "--login-status" && has_value) f.login_status = std::atoi(argv[++i]);
        else if (a == "--login-hang") f.login_hang = true;
        else if (a == "--time" && has_value) f.time = argv[++i];
        else if (a == "--lifetime" && has_value) f.lifetime = std::atoi(argv[++i]);
        else {
            std::cerr << "fake_server: unknown or incomplete option " << a << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fake_replies f;
    if (!parse(argc, argv, f)) return 2;

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    httplib::Server http;
    http.Get("/newlogin.php", [&f](const httplib::Request&, httplib::Response& res) {
        // A hanging reply sleeps out the server's lifetime; the process ends under it.
        if (f.login_hang) std::this_thread::sleep_for(std::chrono::seconds(f.lifetime + 1));
        res.status = f.login_status;
        res.set_content(f.login, "text/plain");
    });
    http.Get("/newupdate.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("1", "text/plain");
    });
    http.Get("/time.php", [&f](const httplib::Request&, httplib::Response& res) {
        res.set_content(f.time, "text/plain");
    });

    const int port = http.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "fake_server: cannot listen on loopback\n";
        return 1;
    }
    std::cout << "fake_server listening on 127.0.0.1:" << port << std::endl;
    std::thread serving([&http] { http.listen_after_bind(); });
    serving.detach();

    timespec limit{f.lifetime, 0};
    sigtimedwait(&stop, nullptr, &limit);
    // Workers may be asleep in a hanging reply: end without waiting for them.
    std::_Exit(0);
}
