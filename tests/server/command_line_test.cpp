// The kelvaro-server program's own lines to an operator: each bad start says what is wrong in one line
// that names what to change, and the backup command's copy.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "server/storage.h"

namespace {

namespace fs = std::filesystem;

const std::string exe = KELVARO_SERVER_EXE;

struct outcome {
    int status = -1;
    std::string out;  // standard output and error together
};

// Runs a program to its end under `env -i` with the given environment, in a folder of no settings
// (a server that finds none looks in ./config too).
outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env = {}) {
    std::string cmd = "cd '" + fs::temp_directory_path().string() + "' && env -i";
    for (const auto& e : env) cmd += " '" + e + "'";
    cmd += " '" + program + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " </dev/null 2>&1";
    outcome o;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return o;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) o.out += buf;
    const int status = pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

int lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class command_line : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvaro_command_line_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
        db_ = (dir_ / "server.db").string();
        settings_ = (dir_ / "server.ini").string();
        FILE* f = std::fopen(settings_.c_str(), "w");
        std::fputs("[signature]\nmycode = abcdefghijklmnopqrstuvw\ncoding_positions = 3,9,14,20,27\n", f);
        std::fclose(f);
        home_ = "HOME=" + (dir_ / "home").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::string db_, settings_, home_;
};

TEST_F(command_line, a_port_another_program_holds_is_said_to_be_in_use) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t size = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    const std::string port = std::to_string(ntohs(at.sin_port));
    const auto o = run(exe, {"--port", port, "--db", db_, "--settings", settings_, "--console", "", "--web", "off"},
                       {home_});
    close(fd);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("cannot listen on 127.0.0.1:" + port + ": address already in use"), std::string::npos)
        << o.out;
    // An address this machine does not have is told apart from one in use.
    const auto away = run(exe, {"--port", "0", "--address", "192.0.2.7", "--db", db_, "--settings", settings_,
                                "--console", "", "--web", "off"},
                          {home_});
    EXPECT_EQ(away.status, 1);
    EXPECT_NE(away.out.find("192.0.2.7:0: this machine has no such address"), std::string::npos) << away.out;
}

TEST_F(command_line, a_database_address_of_another_kind_is_refused_and_no_file_is_made) {
    for (const std::string db : {"mysql://kelvaro:hunter2@db.example/kelvaro", "sqlite://server.db", "redis://x"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--port", "0", "--db", db, "--settings", settings_},
              std::vector<std::string>{"--db", db, "--settings", settings_, "players"}}) {
            const auto o = run(exe, args, {home_});
            EXPECT_EQ(o.status, 2) << db << ": " << o.out;
            EXPECT_EQ(lines(o.out), 1) << o.out;
            EXPECT_NE(o.out.find("unknown kind of database " + db.substr(0, db.find("://") + 3)), std::string::npos)
                << o.out;
            EXPECT_EQ(o.out.find("hunter2"), std::string::npos) << o.out;
        }
    }
    std::error_code ec;
    EXPECT_FALSE(fs::exists("mysql:", ec));
    EXPECT_FALSE(fs::exists("sqlite:", ec));
}

TEST_F(command_line, the_missing_secret_names_the_settings_file_to_fill_in_where_the_program_lies) {
    if (fs::exists("/etc/kelvaro-server/server.ini"))
        GTEST_SKIP() << "this machine has /etc/kelvaro-server/server.ini, which the copy would read";
    const std::vector<std::string> args = {"--port", "0", "--db", db_};
    // In its build folder: the sources' settings.
    const std::string empty = (dir_ / "empty.ini").string();
    std::fclose(std::fopen(empty.c_str(), "w"));
    auto o = run(exe, {"--port", "0", "--db", db_, "--settings", empty}, {home_});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.out.find("set mycode in " + empty), std::string::npos) << o.out;
    // Installed with no settings anywhere: the system's file, not a path of the sources.
    const fs::path bin = dir_ / "usr" / "bin";
    fs::create_directories(bin);
    fs::copy_file(exe, bin / "kelvaro-server");
    o = run((bin / "kelvaro-server").string(), args, {home_});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines(o.out), 1) << o.out;
    EXPECT_NE(o.out.find("give --settings /etc/kelvaro-server/server.ini"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("config/server.ini"), std::string::npos) << o.out;
}

TEST_F(command_line, backup_copies_the_database_into_a_new_private_file_and_refuses_what_it_cannot) {
    {
        storage_options so;
        so.path = db_;
        std::string error;
        auto st = server_storage::open(so, error);
        ASSERT_TRUE(st) << error;
        player_profile p;
        p.email = "arash@example.ir";
        ASSERT_TRUE(st->register_player("arash", p, 1000));
    }
    // Even with nothing masked out of new files' modes, the copy is the owner's alone.
    const mode_t old_mask = umask(0);
    const std::string copy = (dir_ / "copy.db").string();
    auto o = run(exe, {"--db", db_, "backup", copy}, {home_});
    umask(old_mask);
    ASSERT_EQ(o.status, 0) << o.out;
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        storage_options so;
        so.path = copy;
        std::string error;
        auto s = server_storage::open(so, error);
        ASSERT_TRUE(s) << error;
        std::optional<board_row> row;
        ASSERT_TRUE(s->row_of("arash", row));
        EXPECT_TRUE(row);
    }
    const auto size = fs::file_size(copy);

    struct refusal {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::string missing = (dir_ / "none.db").string();
    const std::vector<refusal> refusals = {
        {{"--db", db_, "backup", copy}, 1, "already exists"},
        {{"--db", db_, "backup"}, 2, "backup FILE"},
        {{"--db", missing, "backup", (dir_ / "of_none.db").string()}, 1, missing},
        {{"--db", db_, "backup", (dir_ / "no" / "such" / "folder.db").string()}, 1, "No such file"},
        {{"--db", "postgresql://kelvaro@/kelvaro", "backup", (dir_ / "pg.db").string()}, 2, "pg_dump"},
    };
    for (const auto& r : refusals) {
        o = run(exe, r.args, {home_});
        EXPECT_EQ(o.status, r.status) << o.out;
        EXPECT_EQ(lines(o.out), 1) << o.out;
        EXPECT_NE(o.out.find(r.says), std::string::npos) << o.out;
    }
    // The earlier copy is untouched, a missing database is not made, and no refusal left a file.
    EXPECT_EQ(fs::file_size(copy), size);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(dir_ / "of_none.db"));
    EXPECT_FALSE(fs::exists(dir_ / "pg.db"));
}

}  // namespace
