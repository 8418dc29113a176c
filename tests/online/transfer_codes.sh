#!/usr/bin/env bash
# The transfer screen against kelvaro-server, in headless games. A code entered after its 15 minutes: the
# game says so in its one line, and nothing changes on that device or on the server (the code stays
# unused, no copy is taken), on each database engine (PostgreSQL where it is installed); the test moves
# the stored code's expiry into the past. A code is made only over this device's latest progress: with
# the server gone, or a newer copy made elsewhere, none is made and the line says why. The screen says
# where the progress stands on the server: when the last copy got there, none yet, or newer changes not there.
# usage: transfer_codes.sh KELVARO KELVARO_SERVER WORK_DIR
set -u
settings="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/config/server.ini"
kelvaro=$1 server=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
player=4815162342000011
expired_line="این کد دیگه اعتبار نداره، یه کد تازه بگیر"
offline_line="عدم اتصال به سرور. لطفا دوباره امتحان کنید"
ahead_line="بازیت روی یه دستگاه دیگه جلوتر رفته"
ahead_line2="اول توی منو انتخاب کن کدوم بمونه"
just_up="آخرین نسخه‌ی بازیت همین الان به سرور رسید"
none_up="هنوز هیچ نسخه‌ای از بازیت به سرور نرسیده"
changes_not_up="تغییرات تازه‌ی بازیت هنوز به سرور نرسیده"

pid="" pg_stop="" pg_dir=""
finish() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  [[ -n $pg_stop ]] && eval "$pg_stop" >/dev/null 2>&1
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A PostgreSQL cluster in a folder of its own, on a socket there only, as nobody when run as root; sets
# db, sql and pg_stop, or returns 1 when PostgreSQL is not installed.
start_postgres() {
  local dir=$1 bin as=()
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
  [[ -n $bin && -x $bin/initdb ]] || return 1
  mkdir -p "$dir"
  chmod 700 "$dir"
  if ((EUID == 0)); then chown nobody "$dir"; as=(runuser -u nobody --); fi
  "${as[@]}" "$bin/initdb" -D "$dir/data" -A trust -U kelvaro -E UTF8 --locale=C --no-sync > "$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log"; fail "initdb"; }
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -w -t 30 -l "$dir/log" -o "-k '$dir' -c listen_addresses='' -c fsync=off" \
    start > /dev/null || { cat "$dir/log"; fail "pg_ctl start"; }
  pg_stop="${as[*]} $bin/pg_ctl -D '$dir/data' -m immediate stop"
  db="postgresql:///postgres?host=$dir&user=kelvaro"
  pg_dir=$dir
  sql() { psql -h "$pg_dir" -U kelvaro -d postgres -Atqc "$1"; }
}

# play ENGINE DEVICE STEP: the game on the device's folder with the script on standard input.
play() {
  local engine=$1 dev=$2 step=$3
  cat > "$work/$engine/$step.ks"
  (cd "$work/$engine" && timeout 60 "$kelvaro" --headless --no-render --data "$work/$engine/$dev" \
      --script "$work/$engine/$step.ks" --set "server_directory=http://127.0.0.1:$port/" \
      > "$work/$engine/$step.out" 2> "$work/$engine/$step.err")
  local rc=$?
  ((rc == 0)) || { cat "$work/$engine/$step.out" "$work/$engine/$step.err"; fail "$engine $step: exit $rc"; }
}

start_server() {
  # No rate limit: the games here start one after another from one address, far quicker than a player
  # restarts, and a 429 would read as a server that did not answer.
  "$server" --settings "$settings" --port 0 --rate 0 --db "$db" > "$work/$1/server.out" 2>&1 &
  pid=$!
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/$1/server.out")
    [[ -n $port ]] && break
    sleep 0.05
  done
  [[ -n $port ]] || { cat "$work/$1/server.out"; fail "$1: the server did not start"; }
}

stop_server() {
  kill "$pid"
  wait "$pid" 2>/dev/null
  pid=""
}

one_engine() {
  local engine=$1
  mkdir -p "$work/$engine/a" "$work/$engine/b"
  if [[ $engine == postgresql ]]; then
    start_postgres "$work/$engine/pg" || { echo "SKIPPED postgresql: not installed"; return; }
  else
    db="$work/$engine/server.db"
    sql() { sqlite3 "$db" "$1"; }
  fi
  { echo "[global]"; echo "tutorial=11"; echo "achievement_active=1"; echo "user_id=\"$player\""; } > "$work/$engine/a/data"
  { echo "[global]"; echo "tutorial=11"; echo "achievement_active=1"; } > "$work/$engine/b/data"

  start_server "$engine"

  # The first device makes a code; a quarter of an hour passes.
  play "$engine" a a1 <<K
frames 400
set player.money 5000
frames 2
goto room_transfer
frames 2
tap transfer_box#1
frames 60
get transfer_box#1.code
expect transfer_controller.status == $just_up
close
K
  local code
  code=$(grep -E '^[2-9A-HJ-NP-Z]{8}$' "$work/$engine/a1.out" | tail -n1)
  [[ -n $code ]] || { cat "$work/$engine/a1.out"; fail "$engine a1: no transfer code shown"; }
  [[ $(sql "SELECT COUNT(*) FROM player_codes WHERE kind = 1 AND used_at IS NULL") == 1 ]] ||
    fail "$engine: the code is not stored"
  sql "UPDATE player_codes SET expires = made_at - 1 WHERE kind = 1" > /dev/null
  local copies
  copies=$(sql "SELECT COUNT(*) FROM save_copies")

  # The second device enters it: the line says the code is no longer good, and its own game stays.
  play "$engine" b b1 <<K
frames 400
get player.user_id
goto room_transfer
frames 2
answer $code
expect transfer_controller.status == $none_up
tap transfer_box#2
frames 60
expect transient.message == $expired_line
expect player.money == 1000
expect player.user_id != $player
quit
K
  [[ $(sql "SELECT COUNT(*) FROM player_codes WHERE kind = 1 AND used_at IS NULL") == 1 ]] ||
    fail "$engine: the expired code was used up"
  [[ $(sql "SELECT COUNT(*) FROM save_copies") == "$copies" ]] || fail "$engine: the server's copies changed"
  grep -q "^user_id=\"$player\"" "$work/$engine/b/data" && fail "$engine: the second device took the player"
  echo "ok $engine: an expired code says so and changes nothing"
  [[ $engine == sqlite ]] && codes_over_latest "$engine"
  stop_server
}

# The code carries what the server holds, so it is made only once this device's progress is there.
codes_over_latest() {
  local engine=$1
  stop_server
  play "$engine" a a2 <<K
frames 400
tap ui_message_ok
frames 60
tap ui_message_ok
frames 60
set player.money 6000
frames 2
goto room_transfer
frames 40
expect transfer_controller.status == $changes_not_up
tap transfer_box#1
frames 120
expect transient.message == $offline_line
expect transfer_box#1.code ==
quit
K
  start_server "$engine"
  # This device's base set back, as if another device had sent a copy since: the upload is stale.
  play "$engine" a a3 <<K
frames 400
goto room_transfer
frames 2
set player.cloud_generation 0
tap transfer_box#1
frames 60
expect transient.message == $ahead_line
expect transient.message2 == $ahead_line2
expect transfer_box#1.code ==
quit
K
  echo "ok $engine: no code without this device's latest progress on the server"
}

one_engine sqlite
one_engine postgresql
