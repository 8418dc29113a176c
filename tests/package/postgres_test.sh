#!/usr/bin/env bash
# operations.md's PostgreSQL recipe run as written on a PostgreSQL of the test's own that lets local
# programs in by peer authentication, as Debian's does: the role and database made by the manual's
# commands, the unit made by its sed line, two servers started from that unit's ExecStart as the system
# user kelvaro-server at the same instant, five times over on a new database, each serving requests.
# Then the manual's upgrade: a database of the first schema version holding players, prizes and scores,
# backed up with its pg_dump line (the copy 0600), two newer servers started on it one after the other,
# every row read back through both, and the way back by the restore line.
# Needs root (runuser), the system users postgres and kelvaro-server (made here, and removed, when
# missing) and Debian's PostgreSQL server programs.
# usage: postgres_test.sh SERVER SOURCE_DIR WORK_DIR
set -u
server=$(realpath "$1") source=$2 work=$3

skip() { echo "SKIPPED: $*"; exit 77; }
(($(id -u) == 0)) || skip "the recipe runs as root (runuser)"
for tool in runuser curl python3 useradd userdel; do command -v "$tool" > /dev/null || skip "$tool is missing"; done
getent passwd postgres > /dev/null || skip "no system user postgres (Debian's postgresql-common makes it)"
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V | tail -1)
[[ -x $pg_bin/initdb ]] || skip "PostgreSQL is not installed (scripts/install-deps installs it)"
manual=$source/deploy/operations.md
unit_file=$source/deploy/kelvaro-server.service

rm -rf "$work"
mkdir -p "$work"
chmod 0755 "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pg=$work/pg socket=$work/pg/socket
made_user=0 pids=()
stop_servers() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2> /dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null; done
  pids=()
}
clean_up() {
  stop_servers
  [[ -d $pg/data ]] && runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg/data" -m immediate stop > /dev/null 2>&1
  ((made_user)) && userdel kelvaro-server 2> /dev/null && groupdel kelvaro-server 2> /dev/null
  rm -rf "$pg"
}
trap clean_up EXIT
trap 'exit 1' INT TERM

if ! getent passwd kelvaro-server > /dev/null; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin kelvaro-server ||
    skip "cannot make the system user kelvaro-server"
  made_user=1
fi

# The cluster: local connections by peer only, no TCP; its socket folder open to every user, as
# /var/run/postgresql is.
mkdir -p "$pg/data" "$socket"
chown postgres: "$pg" "$pg/data" "$socket"
chmod 0700 "$pg/data"
chmod 0755 "$socket"
runuser -u postgres -- "$pg_bin/initdb" -D "$pg/data" -U postgres --auth-local=peer --auth-host=reject -E UTF8 \
  --locale=C --no-sync > "$work/initdb.out" 2>&1 || { cat "$work/initdb.out"; echo "FAIL: initdb"; exit 1; }
runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg/data" -w -t 30 -l "$pg/log" \
  -o "-k $socket -c listen_addresses='' -c fsync=off" start > "$work/pg_ctl.out" 2>&1 ||
  { cat "$work/pg_ctl.out" "$pg/log"; echo "FAIL: pg_ctl start"; exit 1; }
# Debian's client programs find the test's cluster by this; the manual's commands are run unchanged.
export PGHOST=$socket
export PATH=$pg_bin:$PATH

# The manual's lines: the role and database commands and the unit's sed, as the section writes them.
section=$(sed -n '/^## Two servers on one PostgreSQL/,/^## /p' "$manual")
mapfile -t make_role < <(grep -E '^    runuser -u postgres -- create(user|db) ' <<< "$section" | sed 's/^    //')
((${#make_role[@]} == 2)) || { echo "FAIL: the manual's createuser and createdb lines: ${make_role[*]}"; exit 1; }
sed_line=$(sed -n '/^    sed -e /,/kelvaro-server@\.service$/p' <<< "$section" | sed 's/^    //')
[[ -n $sed_line ]] || { echo "FAIL: the manual's sed line for the unit"; exit 1; }
# The unit from the packaged one, written where this test keeps its files.
sed_line=${sed_line//\/lib\/systemd\/system\/kelvaro-server.service/$unit_file}
sed_line=${sed_line//\/etc\/systemd\/system\//$work\/}
bash -euc "$sed_line" || { echo "FAIL: the manual's sed line: $sed_line"; exit 1; }
template=$work/kelvaro-server@.service
grep -qx 'After=network.target postgresql.service' "$template" || fail "the unit does not wait for PostgreSQL"
exec_start=$(sed -n 's/^ExecStart=//p' "$template")
[[ $exec_start == *"--db postgresql:///kelvaro?host=/var/run/postgresql" ]] || fail "the unit's ExecStart: $exec_start"

# The settings the unit names, readable by the server's group only, as the package installs them.
settings=$work/server.ini
install -m 0640 -g kelvaro-server "$source/config/server.ini" "$settings"

bash -euc "${make_role[0]}" > "$work/createuser.out" 2>&1 || fail "${make_role[0]}: $(cat "$work/createuser.out")"

# Starts the unit's ExecStart for PORT (%i) as its user, in a session of its own, when the clock reaches
# AT (nanoseconds), its output in OUT.
start_instance() {
  local port=$1 at=$2 out=$3 line
  line=${exec_start//%i/$port}
  line=${line//\/var\/run\/postgresql/$socket}
  line=${line//\/etc\/kelvaro-server\/server.ini/$settings}
  read -ra command <<< "$line"
  (
    now=$(date +%s%N)
    ((at > now)) && sleep "$(printf '0.%09d' $((at - now)))"
    cd / && exec setsid runuser -u kelvaro-server -- "${command[@]/#\/usr\/bin\/kelvaro-server/$server}"
  ) > "$out" 2>&1 &
  pids+=($!)
}
free_ports() {
  python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])'
}
# Waits until the server writing OUT listens; 1 when it ended or took too long.
wait_listening() {
  local out=$1 pid=$2
  for _ in $(seq 200); do
    grep -q "listening on 127\.0\.0\.1:" "$out" && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    sleep 0.05
  done
  return 1
}
psql_as() { runuser -u "$1" -- psql -X -q -t -A -v ON_ERROR_STOP=1 -d kelvaro -c "$2"; }

# Five times: a new database by the manual's line, the two units started at one instant, both answering.
for round in 1 2 3 4 5; do
  runuser -u postgres -- dropdb --if-exists kelvaro > /dev/null 2>&1
  bash -euc "${make_role[1]}" > "$work/createdb.out" 2>&1 || fail "round $round: ${make_role[1]}: $(cat "$work/createdb.out")"
  read -r port_a port_b < <(free_ports)
  at=$(($(date +%s%N) + 300000000))
  start_instance "$port_a" "$at" "$work/a$round.out"
  start_instance "$port_b" "$at" "$work/b$round.out"
  for side in "a $port_a ${pids[0]}" "b $port_b ${pids[1]}"; do
    read -r name port pid <<< "$side"
    out=$work/$name$round.out
    if ! wait_listening "$out" "$pid"; then
      fail "round $round: the server on $port did not come up: $(cat "$out")"
      continue
    fi
    body=$(curl -fsS --max-time 5 "http://127.0.0.1:$port/time.php")
    [[ $body =~ ^[0-9]{10}$ ]] || fail "round $round: time.php on $port answered '$body'"
    user_id=$(printf '16000000%08d' "$port")
    [[ $(curl -fsS --max-time 5 "http://127.0.0.1:$port/newupdate.php?dvice=$user_id") == 1 ]] ||
      fail "round $round: newupdate.php on $port"
  done
  devices=$(psql_as kelvaro-server 'SELECT COUNT(*) FROM devices')
  [[ $devices == 2 ]] || fail "round $round: the database holds $devices devices, not the two servers' two"
  owner=$(psql_as postgres "SELECT tableowner FROM pg_tables WHERE tablename = 'players'")
  [[ $owner == kelvaro-server ]] || fail "round $round: the tables belong to '$owner'"
  stop_servers
done

# The upgrade: a database as the first servers made it (the schema's first version, as the server
# applies it), with players, a prize and a device, owned by the servers' role.
runuser -u postgres -- dropdb --if-exists kelvaro > /dev/null 2>&1
bash -euc "${make_role[1]}" > /dev/null 2>&1 || fail "the upgrade's database"
python3 - "$source/server/storage_pg.cpp" > "$work/first-schema.sql" <<'PY' || fail "the first schema version"
import re, sys
text = open(sys.argv[1]).read()
first = re.search(r'migrations\[\] = \{\s*R"sql\((.*?)\)sql"', text, re.S)
print(first.group(1))
PY
cat >> "$work/first-schema.sql" <<'SQL'
INSERT INTO devices VALUES ('1600000000000001', 1600000000, 1600000500), ('1600000000000002', 1600000000, 1600000600);
INSERT INTO players VALUES
  ('arash', 'Arash', 17, 1600000300, 'Arash K', 'arash@example.org', '09120000000', 1, 2, 1370, 1, 'Tehran', 9, 120,
   0, 0, '1600000000000001', '', 1600000000, 1600000300),
  ('sara', 'Sara', 12, 1600000400, '', '', '', 3, 4, 1375, 0, '', 5, 40, 0, 0, '1600000000000002', '',
   1600000000, 1600000400);
INSERT INTO prizes(name_key, kind, amount, granted_at) VALUES ('arash', 1, 5000, 1600000100), ('sara', 2, 300, 1600000100);
SQL
runuser -u kelvaro-server -- psql -X -q -v ON_ERROR_STOP=1 -d kelvaro -f "$work/first-schema.sql" > "$work/first.out" 2>&1 ||
  fail "the first schema: $(cat "$work/first.out")"

# The manual's backup line before an upgrade and its restore line, with the copies' folder changed.
upgrades=$(sed -n '/^## Upgrades/,/^## /p' "$manual")
backups=$(sed -n '/^## Backups/,/^## /p' "$manual")
backup_line=$(grep -E '^    \(umask 077 && runuser -u postgres -- pg_dump -Fc kelvaro > ' <<< "$upgrades" | sed 's/^    //')
restore_line=$(grep -E '^    runuser -u postgres -- pg_restore ' <<< "$backups" | sed 's/^    //')
[[ -n $backup_line && -n $restore_line ]] || fail "the manual's pg_dump and pg_restore lines"
backup_line=${backup_line//\/var\/backups\/kelvaro-server\//$work\/}
restore_line=${restore_line//\/var\/backups\/kelvaro-server\//$work\/}
bash -euc "$backup_line" > "$work/backup.out" 2>&1 || fail "$backup_line: $(cat "$work/backup.out")"
dump=$(ls "$work"/*.dump 2> /dev/null | head -1)
[[ -s $dump ]] || fail "the backup line wrote no copy"
[[ $(stat -c %a "$dump" 2> /dev/null) == 600 ]] || fail "the backup is $(stat -c %a "$dump" 2> /dev/null), not 0600"
restore_line=${restore_line//$work\/kelvaro.dump/$dump}

# One newer server after the other, as the manual restarts them: the first brings the schema up.
read -r port_a port_b < <(free_ports)
start_instance "$port_a" 0 "$work/upgrade-a.out"
wait_listening "$work/upgrade-a.out" "${pids[0]}" || fail "the first newer server: $(cat "$work/upgrade-a.out")"
start_instance "$port_b" 0 "$work/upgrade-b.out"
wait_listening "$work/upgrade-b.out" "${pids[1]}" || fail "the second newer server: $(cat "$work/upgrade-b.out")"
versions=$(psql_as kelvaro-server 'SELECT COUNT(*) || $$ $$ || MIN(version) FROM schema_migrations')
[[ $versions == *" 1" ]] || fail "the schema's versions after the upgrade: $versions"
for port in "$port_a" "$port_b"; do
  board=$(curl -fsS --max-time 5 "http://127.0.0.1:$port/server.php?type=high_score")
  python3 -c '
import json, sys
rows = {r["name"]: r for r in json.loads(sys.argv[1])}
assert str(rows["Arash"]["score"]) == "17" and str(rows["Sara"]["score"]) == "12", rows
' "$board" 2> "$work/board.err" || fail "the board on $port after the upgrade: $board $(cat "$work/board.err")"
  [[ $(curl -fsS --max-time 5 "http://127.0.0.1:$port/server.php?type=my_rank&name=83-97-114-97-") == 2 ]] ||
    fail "Sara's rank on $port after the upgrade"
  [[ $(curl -fsS --max-time 5 "http://127.0.0.1:$port/newlogin.php?dvice=1600000000000001") =~ ^[0-9]+$ ]] ||
    fail "the first version's device logging in on $port"
done
players=$(runuser -u kelvaro-server -- "$server" --settings "$settings" --db "postgresql:///kelvaro?host=$socket" players 2>&1)
grep -q Arash <<< "$players" && grep -q 5000 <<< "$players" && grep -q Sara <<< "$players" && grep -q 300 <<< "$players" ||
  fail "the prizes after the upgrade: $players"
[[ $(psql_as kelvaro-server "SELECT email || ' ' || tell FROM players WHERE name_key = 'arash'") == "arash@example.org 09120000000" ]] ||
  fail "the profile after the upgrade"
stop_servers

# The way back: the copy restored over the upgraded database is the first schema with its rows.
bash -euc "$restore_line" > "$work/restore.out" 2>&1 || fail "$restore_line: $(cat "$work/restore.out")"
[[ -z $(psql_as kelvaro-server "SELECT 1 FROM pg_tables WHERE tablename = 'schema_migrations'") ]] ||
  fail "the restored database has the newer schema"
[[ $(psql_as kelvaro-server 'SELECT COUNT(*) FROM players') == 2 && $(psql_as kelvaro-server 'SELECT SUM(amount) FROM prizes') == 5300 ]] ||
  fail "the restored database lacks rows"

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "the manual's PostgreSQL recipe: two servers started together five times under peer authentication; upgraded from the first schema with every row, backed up and restored"
