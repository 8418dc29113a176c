// The kelvaro-server program itself: started on a free loopback port, driven by the operator's commands,
// stopped by a signal without losing what it committed.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "online/protocol.h"
#include "server/storage.h"
#include "tests/server/device_pair.h"
#include "tests/server/pg_cluster.h"

// POSIX leaves this declaration to the program; spawn and run pass the variable on unless given
// another environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string exe = KELVARO_SERVER_EXE;

// A started program with its standard output on a pipe.
struct child {
    // Stays -1 when the program could not be started, which callers check before they read or
    // wait.
    pid_t pid = -1;
    // The caller closes it and waits for pid.
    FILE* out = nullptr;
};

// Starts the program (or a copy of it) with the given environment, or this process's.
child spawn(const std::vector<std::string>& args, const std::string& program = exe,
            char* const* env = environ) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only standard output goes to the pipe; error messages go where the test's own do, so no
    // output check here can see them.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // These point into program and args, which outlive the call; the closing null marks the end of
    // the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    child c;
    // No search through PATH: program has to be a path.
    if (posix_spawn(&c.pid, program.c_str(), &fa, nullptr, argv.data(), env) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // While this process held the writing end, a reader would never meet the end of the output,
    // and the loops that read until then would hang.
    close(fds[1]);
    c.out = fdopen(fds[0], "r");
    return c;
}

// Runs the program to its end: its exit status and standard output.
int run(const std::vector<std::string>& args, std::string* output = nullptr, const std::string& program = exe,
        char* const* env = environ) {
    // Reads to the end of the output before waiting: a program blocked on a full pipe would never
    // exit, and the wait would never return.
    child c = spawn(args, program, env);
    if (c.pid < 0) return -1;
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, c.out)) text += buf;
    std::fclose(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test a folder with a settings file that is enough to serve, and the path of a
// database that the program has yet to create.
class program_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvaro_program_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        db_ = (dir_ / "server.db").string();
        settings_ = (dir_ / "server.ini").string();
        FILE* f = std::fopen(settings_.c_str(), "w");
        std::fputs("[signature]\nmycode = abcdefghijklmnopqrstuvw\ncoding_positions = 3,9,14,20,27\n", f);
        std::fclose(f);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::string db_, settings_;
};

TEST_F(program_fixture, serves_takes_operator_commands_and_stops_cleanly_on_a_signal) {
    // Port 0 lets the system choose a free one, which the program's first line then tells.
    child srv = spawn({"--port", "0", "--db", db_, "--settings", settings_});
    ASSERT_GT(srv.pid, 0);
    char line[256] = {};
    // This blocks until the program has printed its address, so no request is sent too early.
    ASSERT_TRUE(std::fgets(line, sizeof line, srv.out));
    const std::string first = line;
    ASSERT_EQ(first.rfind("kelvaro-server listening on 127.0.0.1:", 0), 0u) << first;
    // The port follows the last colon, and atoi stops at the line's end.
    const int port = std::atoi(first.c_str() + first.rfind(':') + 1);
    ASSERT_GT(port, 0);

    httplib::Client http("127.0.0.1", port);
    player_state p;
    p.php_name = "Ali";
    p.user_id = "1700000000123456";
    with_device(p);
    auto r = http.Get(("/" + request_register("Ali", p)).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "0");

    // The operator's command runs beside the serving program, on the same file.
    std::string out;
    // Status 2 is for a grant that is wrong in itself, by amount or by kind; 1 is for a proper
    // grant to a name nobody registered.
    EXPECT_EQ(run({"--db", db_, "grant", "Ali", "coins", "5000"}, &out), 0);
    EXPECT_EQ(run({"--db", db_, "grant", "Ali", "coins", "1500"}), 2);  // the game would never credit it
    EXPECT_EQ(run({"--db", db_, "grant", "Ali", "gold", "1000"}), 2);
    EXPECT_EQ(run({"--db", db_, "grant", "Nobody", "gems", "100"}), 1);
    EXPECT_EQ(run({"--db", db_, "seen", p.user_id, "100000"}), 0);
    r = http.Get(("/" + request_newlogin(p)).c_str());
    ASSERT_TRUE(r);
    const long long away = std::atoll(r->body.c_str());
    // The command set the last visit 100000 seconds back; the margin of five allows for the time
    // until the login is answered.
    EXPECT_GE(away, 100000);
    EXPECT_LE(away, 100005);
    r = http.Get(("/" + request_reward(1, p)).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "5000");
    r = http.Get(("/" + request_reward_done(1, p)).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "1");

    ASSERT_EQ(kill(srv.pid, SIGTERM), 0);
    // The rest of the output ends when the program does, so the wait that follows finds it
    // finished or about to be.
    std::string rest;
    while (std::fgets(line, sizeof line, srv.out)) rest += line;
    std::fclose(srv.out);
    int status = 0;
    waitpid(srv.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(rest.find("stopped"), std::string::npos);

    // Everything committed is there after the stop, and the prize stays paid.
    EXPECT_EQ(run({"--db", db_, "players"}, &out), 0);
    EXPECT_NE(out.find("Ali\t1700000000123456\t0\t0\t0\t0"), std::string::npos) << out;
}

// Serves until it has said where its settings came from, then stops: that file, or "" when it never says.
std::string settings_read(const std::string& program, const std::vector<std::string>& env,
                          const std::vector<std::string>& args) {
    // The program gets these variables and no others, so the HOME of whoever runs the tests cannot
    // change the result.
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    child c = spawn(args, program, envp.data());
    if (c.pid < 0) return "";
    std::string found;
    char line[1024];
    const std::string said = "kelvaro-server settings from ";
    while (std::fgets(line, sizeof line, c.out)) {
        std::string l = line;
        // Other lines, such as the listening address, are passed over.
        if (l.rfind(said, 0) != 0) continue;
        found = l.substr(said.size());
        if (!found.empty() && found.back() == '\n') found.pop_back();
        break;
    }
    // Harmless if the program has already ended: until waitpid collects it, its pid cannot pass to
    // another process.
    kill(c.pid, SIGTERM);
    while (std::fgets(line, sizeof line, c.out)) {
    }
    std::fclose(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return found;
}

TEST_F(program_fixture, an_installed_server_finds_its_settings_where_installed_programs_do) {
    // That file would be found before the copy's own defaults and spoil the checks below.
    if (fs::exists("/etc/kelvaro-server/server.ini"))
        GTEST_SKIP() << "this machine has /etc/kelvaro-server/server.ini, which would come before the defaults";
    // An installed copy: <prefix>/bin/kelvaro-server with its defaults in <prefix>/share.
    const fs::path prefix = dir_ / "usr";
    fs::create_directories(prefix / "bin");
    fs::copy_file(exe, prefix / "bin" / "kelvaro-server");
    const std::string program = (prefix / "bin" / "kelvaro-server").string();
    const fs::path shared = prefix / "share" / "kelvaro-server" / "server.ini";
    const fs::path home = dir_ / "home", xdg = dir_ / "xdg";
    const fs::path user = home / ".config" / "kelvaro-server" / "server.ini";
    const fs::path xdg_user = xdg / "kelvaro-server" / "server.ini";
    fs::create_directories(home);
    const std::vector<std::string> args = {"--port", "0", "--db", db_};
    const std::string home_env = "HOME=" + home.string(), xdg_env = "XDG_CONFIG_HOME=" + xdg.string();

    // Nothing anywhere: no signature prefix, so it will not serve.
    char* bare[] = {const_cast<char*>(home_env.c_str()), nullptr};
    // The HOME given here holds no settings yet, so the program has to end by itself with 2; if it
    // served instead, run would not return.
    EXPECT_EQ(run(args, nullptr, program, bare), 2);
    // All three files are put in place at once, and the checks then go down the order: each takes
    // away the place that won before, by its variable or by its file.
    for (const fs::path& p : {shared, user, xdg_user}) {
        fs::create_directories(p.parent_path());
        fs::copy_file(settings_, p);
    }
    EXPECT_EQ(settings_read(program, {home_env, xdg_env}, args), xdg_user.string());
    EXPECT_EQ(settings_read(program, {home_env}, args), user.string());
    // A relative XDG_CONFIG_HOME counts as unset, so the file under HOME is used.
    EXPECT_EQ(settings_read(program, {home_env, "XDG_CONFIG_HOME=relative/is/ignored"}, args), user.string());
    fs::remove(user);
    // Neither the arguments nor the environment name this file; it is found from where the program
    // itself lies.
    EXPECT_EQ(settings_read(program, {home_env}, args), shared.string());
    // The command line comes before all of them.
    std::vector<std::string> given = args;
    given.insert(given.end(), {"--settings", settings_});
    EXPECT_EQ(settings_read(program, {home_env, xdg_env}, given), settings_);
    // The program in its build folder falls back to the sources' settings.
    EXPECT_NE(settings_read(exe, {home_env}, args).find("config/server.ini"), std::string::npos);
}

// Many clients register new names at once until the server is killed with SIGKILL; every name whose
// registration was answered must be in the database afterwards.
void burst_then_kill(const std::string& db, const std::string& settings) {
    // Nobody reads the pipe during the burst, so the server must not fill it with output, or it
    // would block.
    child srv = spawn({"--port", "0", "--db", db, "--settings", settings, "--rate", "0", "--access-log", "off"});
    ASSERT_GT(srv.pid, 0);
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, srv.out));
    const char* colon = std::strrchr(line, ':');
    ASSERT_TRUE(colon) << line;
    const int port = std::atoi(colon + 1);
    ASSERT_GT(port, 0);

    std::mutex mutex;
    std::vector<std::string> acknowledged;
    // Counts replies of every kind, while acknowledged takes the successful ones.
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t)
        clients.emplace_back([&, t] {
            httplib::Client http("127.0.0.1", port);
            // A request caught by the kill fails within seconds, so its thread can end and be
            // joined.
            http.set_connection_timeout(1);
            http.set_read_timeout(2);
            for (int n = 0;; ++n) {
                // Thread and counter make each name unique, as k3_17, so no registration is
                // refused for a name already taken.
                const std::string name = "k" + std::to_string(t) + "_" + std::to_string(n);
                player_state p;
                // One id per client, from ...10 to ...25, under which it registers all its names.
                p.user_id = "17000000000000" + std::to_string(10 + t);
                with_device(p);
                auto r = http.Get(("/" + request_register(name, p)).c_str());
                if (!r) return;  // the server is gone
                if (r->status == 200 && r->body == "0") {
                    std::lock_guard<std::mutex> lock(mutex);
                    acknowledged.push_back(name);
                }
                // Counted after the name is stored, so the names among the first 300 replies are
                // in the list when the kill is sent.
                ++answered;
            }
        });
    while (answered < 300) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The clients are still sending, so the kill falls among writes under way.
    ASSERT_EQ(kill(srv.pid, SIGKILL), 0);
    // The threads leave their loop when a request gets no reply; after the join, acknowledged can
    // be read without the lock.
    for (auto& c : clients) c.join();
    int status = 0;
    waitpid(srv.pid, &status, 0);
    std::fclose(srv.out);
    // Shows that the kill ended the server, not a failure or an exit of its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    storage_options so;
    so.path = db;
    std::string error;
    // Opened by the test itself, so what it finds is what the killed server left in the database.
    auto st = server_storage::open(so, error);
    ASSERT_TRUE(st) << error;
    int missing = 0;
    for (const auto& name : acknowledged) {
        std::optional<board_row> row;
        // A name that cannot be read counts as lost too. Names stored without an answer reaching
        // the client are not looked at, since nothing was promised for them.
        if (!st->row_of(name, row) || !row) ++missing;
    }
    // Without this, a burst of refusals would pass with nothing missing.
    EXPECT_GE(acknowledged.size(), 300u);
    EXPECT_EQ(missing, 0) << "of " << acknowledged.size();
}

TEST_F(program_fixture, a_kill_during_a_burst_of_writes_loses_no_acknowledged_write) {
    burst_then_kill(db_, settings_);
}

TEST_F(program_fixture, a_kill_during_a_burst_of_writes_loses_no_acknowledged_write_on_postgresql) {
    auto& pg = pg_cluster::shared();
    if (!pg.up()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << pg.why();
    // The URI goes where the other test gives a file path; both --db and the storage's path take
    // either.
    burst_then_kill(pg.fresh_database(), settings_);
}

TEST_F(program_fixture, refuses_to_serve_without_a_signature_prefix_and_explains_its_use) {
    const std::string empty = (dir_ / "empty.ini").string();
    std::fclose(std::fopen(empty.c_str(), "w"));
    EXPECT_EQ(run({"--port", "0", "--db", db_, "--settings", empty}), 2);
    // --set comes over the file's good value, and a prefix that is too short is refused like a
    // missing one.
    EXPECT_EQ(run({"--port", "0", "--db", db_, "--settings", settings_, "--set", "mycode=short"}), 2);
    EXPECT_EQ(run({"--bogus"}), 2);
    std::string help;
    // run collects standard output alone, so the help has to be printed there.
    EXPECT_EQ(run({"--help"}, &help), 0);
    EXPECT_NE(help.find("grant NAME"), std::string::npos);
}

}  // namespace
