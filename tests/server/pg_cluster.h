// A throwaway PostgreSQL for the server's tests: Debian's initdb and pg_ctl in a temporary folder, run as
// an unprivileged user (nobody when the tests run as root, since PostgreSQL refuses root), reached over a
// Unix socket in that folder only, stopped and removed when the test program ends.
#pragma once
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class pg_cluster {
public:
    // The one cluster of this test program, started on first use.
    static pg_cluster& shared() {
        static pg_cluster c;
        return c;
    }
    // Empty when no cluster could start; then why() tells the reason.
    bool up() const { return up_; }
    const std::string& why() const { return why_; }

    // A new empty database's connection URI.
    std::string fresh_database() {
        const std::string name = "t" + std::to_string(++databases_);
        PGconn* c = PQconnectdb(uri("postgres").c_str());
        PQclear(PQexec(c, ("CREATE DATABASE " + name).c_str()));
        PQfinish(c);
        return uri(name);
    }

    ~pg_cluster() {
        if (started_) run(bin_ + "/pg_ctl -D '" + (dir_ / "data").string() + "' -m immediate stop");
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

private:
    pg_cluster() {
        namespace fs = std::filesystem;
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
            if (fs::exists(e.path() / "bin" / "initdb")) found.push_back(e.path() / "bin");
        if (found.empty()) {
            why_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): install postgresql";
            return;
        }
        std::sort(found.begin(), found.end());
        bin_ = found.back().string();
        dir_ = fs::temp_directory_path() / ("kelvaro_pg_" + std::to_string(::getpid()));
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_);
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                why_ = "running as root, and there is no user nobody to run PostgreSQL as";
                return;
            }
            as_ = "runuser -u nobody -- ";
        }
        ::chmod(dir_.c_str(), 0700);
        const std::string data = (dir_ / "data").string(), log = (dir_ / "log").string();
        if (run(bin_ + "/initdb -D '" + data + "' -A trust -U kelvaro -E UTF8 --locale=C --no-sync") != 0) {
            why_ = "initdb failed: " + read(log);
            return;
        }
        const std::string options = "-k '" + dir_.string() + "' -c listen_addresses='' -c fsync=off";
        if (run(bin_ + "/pg_ctl -D '" + data + "' -w -t 30 -o \"" + options + "\" start") != 0) {
            why_ = "pg_ctl start failed: " + read(log);
            return;
        }
        started_ = true;
        up_ = true;
    }

    // Runs a command as the cluster's user, its output into the log.
    int run(const std::string& command) {
        const std::string log = (dir_ / "log").string();
        return std::system((as_ + command + " >>'" + log + "' 2>&1").c_str());
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }
    std::string uri(const std::string& database) const {
        return "postgresql:///" + database + "?host=" + dir_.string() + "&user=kelvaro";
    }

    std::string bin_, as_, why_;
    std::filesystem::path dir_;
    bool up_ = false, started_ = false;
    int databases_ = 0;
};
