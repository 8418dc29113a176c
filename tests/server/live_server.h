// A game server on a loopback port over a database of the test's engine, for the tests that speak to it
// as the game does: its storage, its thread and its clock, which the test moves by hand.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "online/protocol.h"
#include "server/routes.h"
#include "server/storage.h"
#include "tests/server/pg_cluster.h"

// The signature's key of these tests' games.
inline const coding_key live_key{"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};

// A fresh database of the engine ("sqlite" or "postgresql"): an SQLite file in `dir`, or a new database of
// the shared PostgreSQL; empty, with the reason in `why`, when there is no PostgreSQL to test against.
inline std::string live_database(const std::string& engine, const std::filesystem::path& dir, std::string& why) {
    if (engine != "postgresql") return (dir / "server.db").string();
    auto& pg = pg_cluster::shared();
    if (!pg.up()) {
        why = pg.why();
        return "";
    }
    return pg.fresh_database();
}

// A server on a storage of its own over the database, answering at once.
struct served {
    std::unique_ptr<server_storage> storage;
    std::unique_ptr<game_server> server;
    std::thread thread;
    int port = 0;
    served(const std::string& db, std::atomic<long long>& clock) {
        storage_options so;
        so.path = db;
        std::string error;
        storage = server_storage::open(so, error);
        EXPECT_TRUE(storage) << error;
        if (!storage) return;
        server_settings s;
        s.port = 0;
        s.rate = 0;
        s.coding = live_key;
        server = std::make_unique<game_server>(s, *storage, [&clock] { return clock.load(); });
        port = server->bind();
        thread = std::thread([this] { server->run(); });
        while (!server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~served() {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
        storage.reset();
    }
    // The reply's body, "status N" for a reply other than 200, "no answer" for none.
    std::string get(const std::string& path) const {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get(("/" + path).c_str());
        if (!r) return "no answer";
        return r->status == 200 ? r->body : "status " + std::to_string(r->status);
    }
};

// A test over both engines with one live server: start() opens its database and server (skipping when
// the engine is not there), TearDown stops it and removes its folder.
class live_server_test : public ::testing::TestWithParam<const char*> {
protected:
    void start(const std::string& name) {
        dir_ = std::filesystem::temp_directory_path() / ("kelvaro_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::string why;
        const std::string db = live_database(GetParam(), dir_, why);
        if (db.empty()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << why;
        live_ = std::make_unique<served>(db, clock_);
        ASSERT_TRUE(live_->storage);
        st_ = live_->storage.get();
        port_ = live_->port;
    }
    void TearDown() override {
        live_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
    std::atomic<long long> clock_{1700000000};
    std::unique_ptr<served> live_;
    server_storage* st_ = nullptr;
    int port_ = 0;
};
