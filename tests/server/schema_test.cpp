// The database's schema versions: servers started together on an empty database or on one the first
// servers made all come up and apply each version once; a server refuses a database newer than itself.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "server/storage.h"
#include "tests/server/pg_cluster.h"

// Starts real server processes on a SQLite file or a PostgreSQL database, reads what they print
// and how they exit, then checks what the schema_migrations table holds. The fixture makes the
// databases and the settings file, start_together turns a database into one outcome per process,
// and sql() reads the result back. The expected number of versions is not written down:
// known_versions() learns it by letting the storage code make a database of its own. The backend
// is the test parameter, and pg_ carries it to the helpers.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The schema as the first servers made it, with one player and a pending prize in it.
const char* const first_schema = R"sql(
CREATE TABLE devices(dvice TEXT PRIMARY KEY, first_seen BIGINT NOT NULL, last_seen BIGINT NOT NULL);
CREATE TABLE players(
  NAME_KEY
  score BIGINT NOT NULL DEFAULT 0, score_at BIGINT NOT NULL,
  fullname TEXT NOT NULL, email TEXT NOT NULL, tell TEXT NOT NULL,
  birthday BIGINT NOT NULL, birthmonth BIGINT NOT NULL, birthyear BIGINT NOT NULL,
  sex BIGINT NOT NULL, city TEXT NOT NULL, level BIGINT NOT NULL, minutes BIGINT NOT NULL,
  iap BIGINT NOT NULL, video BIGINT NOT NULL, userid TEXT NOT NULL, presenter TEXT NOT NULL,
  registered_at BIGINT NOT NULL, updated_at BIGINT NOT NULL);
CREATE TABLE prizes(id PRIZE_ID, PRIZE_NAME kind INTEGER NOT NULL, amount BIGINT NOT NULL,
  granted_at BIGINT NOT NULL, handed_at BIGINT, paid_at BIGINT);
INSERT INTO players VALUES (PLAYER_KEY 'Old', 7, 1600000000, '', '', '', 1, 1, 1370, 0, '', 1, 0, 0, 0,
  '1600000000123456', '', 1600000000, 1600000000);
INSERT INTO prizes(PRIZE_COLUMN, kind, amount, granted_at) VALUES ('old', 1, 5000, 1600000000);
)sql";

// Pairs are applied in order, later ones to the text earlier ones left. The search goes on after
// the inserted text, so a replacement that holds its own key is not replaced again. A key must not
// be empty: it would be found at every position and the loop would not end.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [from, to] : pairs)
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// A pid of -1 means no process and a null out means no stream; start_together tests the two
// separately. Whoever receives this must wait for the process and close the stream.
struct started {
    pid_t pid = -1;
    FILE* out = nullptr;
};

// Returns without waiting for the server to come up, which is what lets start_together overlap
// several starts. Port 0 lets the system pick a free port, so the servers do not collide.
started spawn_server(const std::string& db, const std::string& settings) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::vector<std::string> args = {KELVARO_SERVER_EXE, "--port",       "0",  "--db", db, "--settings",
                                           settings,           "--access-log", "off"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
    // has returned.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    started s;
    // posix_spawn reports failure by its return value and may leave the pid undefined, so it is
    // set back to -1.
    if (posix_spawn(&s.pid, KELVARO_SERVER_EXE, &fa, nullptr, argv.data(), environ) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent must let go of the write end, or fgets would wait forever on a server that ended
    // without printing. Doing it here also keeps servers spawned later from inheriting it.
    close(fds[1]);
    s.out = fdopen(fds[0], "r");
    return s;
}

// The first line the server printed (empty when it ended without one), and its exit status once stopped.
struct outcome {
    std::string first_line;
    // Stays -1 when the process did not start or was ended by a signal.
    int status = -1;
};

// Starts the whole group before reading from the first, so that their schema work can overlap.
// Outcomes keep the order of starting.
std::vector<outcome> start_together(int count, const std::string& db, const std::string& settings) {
    std::vector<started> servers;
    for (int i = 0; i < count; ++i) servers.push_back(spawn_server(db, settings));
    std::vector<outcome> out(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
        char line[256] = {};
        if (servers[i].out && std::fgets(line, sizeof line, servers[i].out)) out[i].first_line = line;
        // fgets has returned by now, so the server has printed its line or closed its output. The
        // test on pid matters: kill with -1 would signal every process this user may signal.
        if (servers[i].pid > 0) kill(servers[i].pid, SIGTERM);
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].out) std::fclose(servers[i].out);
        int status = 0;
        // An exit status of 0 therefore also shows that the server caught SIGTERM and ended
        // normally.
        if (servers[i].pid > 0 && waitpid(servers[i].pid, &status, 0) > 0 && WIFEXITED(status))
            out[i].status = WEXITSTATUS(status);
    }
    return out;
}

class schema : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The path is the same for the tests of one process, so TearDown has to empty it before
        // the next one starts.
        dir_ = fs::temp_directory_path() / ("kelvaro_schema_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        settings_ = (dir_ / "server.ini").string();
        FILE* f = std::fopen(settings_.c_str(), "w");
        std::fputs("[signature]\nmycode = abcdefghijklmnopqrstuvw\n", f);
        std::fclose(f);
        pg_ = std::string(GetParam()) == "postgresql";
        if (pg_) {
            auto& pg = pg_cluster::shared();
            // The skip leaves SetUp and the test body does not run, but TearDown still does.
            if (!pg.up()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << pg.why();
        }
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // How many schema versions this server knows: what it records on a database of its own making.
    int known_versions() {
        const std::string db = fresh_db("known");
        storage_options so;
        so.path = db;
        std::string error;
        // The opened storage is a temporary and is gone at the end of this statement, before sql()
        // connects by itself.
        EXPECT_TRUE(server_storage::open(so, error)) << error;
        return std::atoi(sql(db, "SELECT MAX(version) FROM schema_migrations").c_str());
    }

    // The name matters for SQLite, where the file is made by the first open; with PostgreSQL it is
    // ignored and the result is a connection string.
    std::string fresh_db(const std::string& name) {
        return pg_ ? pg_cluster::shared().fresh_database() : (dir_ / (name + ".db")).string();
    }

    // Runs SQL on the database; the first column of the last row it returned.
    std::string sql(const std::string& db, const std::string& text) {
        std::string last;
        if (pg_) {
            PGconn* c = PQconnectdb(db.c_str());
            PGresult* r = PQexec(c, text.c_str());
            EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
                << PQerrorMessage(c);
            if (PQntuples(r) > 0) last = PQgetvalue(r, PQntuples(r) - 1, 0);
            PQclear(r);
            PQfinish(c);
        } else {
            sqlite3* c = nullptr;
            sqlite3_open(db.c_str(), &c);
            char* msg = nullptr;
            // The callback runs once per row and overwrites last, so the last row stays. It
            // captures nothing, as a C function pointer requires, and gets the string through the
            // void pointer.
            EXPECT_EQ(sqlite3_exec(
                          c, text.c_str(),
                          [](void* out, int, char** v, char**) {
                              *static_cast<std::string*>(out) = v[0] ? v[0] : "";
                              return 0;
                          },
                          &last, &msg),
                      SQLITE_OK)
                << (msg ? msg : "");
            sqlite3_free(msg);
            sqlite3_close(c);
        }
        return last;
    }

    // PostgreSQL holds a lower-case key beside the name, while SQLite compares the name itself
    // without case. The player row thus begins 'old', 'Old', 7 in one and 'Old', 7 in the other,
    // to match the column count.
    void make_first_schema(const std::string& db) {
        sql(db, replaced(first_schema,
                         pg_ ? std::vector<std::pair<std::string, std::string>>{
                                   {"NAME_KEY", "name_key TEXT COLLATE \"C\" PRIMARY KEY, name TEXT NOT NULL,"},
                                   {"PRIZE_ID", "BIGSERIAL PRIMARY KEY"},
                                   {"PRIZE_NAME", "name_key TEXT COLLATE \"C\" NOT NULL,"},
                                   {"PLAYER_KEY", "'old',"},
                                   {"PRIZE_COLUMN", "name_key"}}
                             : std::vector<std::pair<std::string, std::string>>{
                                   {"NAME_KEY", "name TEXT PRIMARY KEY COLLATE NOCASE,"},
                                   {"PRIZE_ID", "INTEGER PRIMARY KEY"},
                                   {"PRIZE_NAME", "name TEXT NOT NULL COLLATE NOCASE,"},
                                   {"PLAYER_KEY", ""},
                                   {"PRIZE_COLUMN", "name"}}));
    }

    fs::path dir_;
    std::string settings_;
    bool pg_ = false;
};

TEST_P(schema, servers_started_together_on_an_empty_or_a_first_database_all_come_up_and_apply_each_version_once) {
    const std::string empty = fresh_db("empty"), first = fresh_db("first");
    make_first_schema(first);
    for (const std::string& db : {empty, first}) {
        const auto outcomes = start_together(4, db, settings_);
        for (const auto& o : outcomes) {
            EXPECT_EQ(o.first_line.rfind("kelvaro-server listening on", 0), 0u) << db << ": " << o.first_line;
            EXPECT_EQ(o.status, 0);
        }
        const std::string n = std::to_string(known_versions());
        // With three known versions this must read "3 1 3"; one recorded a second time would make
        // the count 4.
        EXPECT_EQ(sql(db, "SELECT COUNT(*) || ' ' || MIN(version) || ' ' || MAX(version) FROM schema_migrations"),
                  n + " 1 " + n);
    }
    // What the first servers wrote is all there, and read as before.
    std::string error;
    storage_options so;
    so.path = first;
    auto st = server_storage::open(so, error);
    ASSERT_TRUE(st) << error;
    std::optional<board_row> row;
    // The row was stored as Old, so this also checks that the lookup ignores case.
    ASSERT_TRUE(st->row_of("OLD", row));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->score, 7);
    const auto players = st->players();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 1u);
    // The prize was inserted with kind 1, which is found at index 0.
    EXPECT_EQ((*players)[0].pending[0], 5000);
}

TEST_P(schema, a_server_refuses_a_database_of_a_newer_server_and_leaves_it_alone) {
    const std::string db = fresh_db("newer");
    {
        std::string error;
        storage_options so;
        so.path = db;
        ASSERT_TRUE(server_storage::open(so, error)) << error;
    }
    // 99 must stay above the versions the server knows, or the refusal would not come.
    sql(db, "INSERT INTO schema_migrations VALUES (99, 0)");
    std::string error;
    storage_options so;
    so.path = db;
    EXPECT_FALSE(server_storage::open(so, error));
    EXPECT_NE(error.find("schema version 99"), std::string::npos) << error;
    const auto outcomes = start_together(1, db, settings_);
    EXPECT_EQ(outcomes[0].first_line, "");
    EXPECT_EQ(outcomes[0].status, 1);
    // The server's own versions plus the row added above: neither refused start recorded or
    // removed one.
    EXPECT_EQ(sql(db, "SELECT COUNT(*) FROM schema_migrations"), std::to_string(known_versions() + 1));
}

INSTANTIATE_TEST_SUITE_P(both, schema, ::testing::Values("sqlite", "postgresql"));

}  // namespace
