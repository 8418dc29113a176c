#!/usr/bin/env bash
# A game of the previous version against this server: kelvaro-server over a fresh SQLite file holding two
# players (the game's own and one above it), the old game headless with the script below (it logs in,
# opens the leaderboard and finds the board, its place and its row), then what it asked and what the
# server answered: every request with 200, and the board as it was.
# usage: old_game.sh OLD_KELVARO KELVARO_SERVER WORK_DIR
# OLD_KELVARO is a build of the game before devices proved themselves (commit 1be34a6, version 0.1), for
# instance: git worktree add ../kelvaro-0.1 1be34a6 && cmake -S ../kelvaro-0.1 -B ../kelvaro-0.1/build -G Ninja
# -DKELVARO_ASSETS_FROM=$PWD/build/assets && cmake --build ../kelvaro-0.1/build --target kelvaro, then
# configure this build with -DKELVARO_OLD_GAME=../kelvaro-0.1/build/app/kelvaro. Without one the test is
# skipped (exit 77); tests/server/old_game_test.cpp replays the requests recorded from it on every run.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
settings="$here/../../config/server.ini"
old=$1 server=$2 work=$3
[[ -x $old ]] || { echo "skipped: no game of the previous version at $old"; exit 77; }
rm -rf "$work"
mkdir -p "$work/data"
export XDG_CONFIG_HOME="$work/config"
# The old game's script, which its driver reads as any other.
cat > "$work/old_game.ks" <<'SCRIPT'
# A game of the previous version, whose requests carry no device, against this server: it logs in (the
# welcome back of an hour away), opens the leaderboard, and shows the board, its place and its own row;
# its score post in the old form gets the failure reply, and the board stays as it was.
# save: tutorial=11
# save: user_id="4815162342000008"
# save: php_name="alice"
# save: best_score=12
# save: achievement_active=1
# save: xp_next=100000
frames 240
expect scene == room_menu
tap 400 400
frames 5
tap 740 310
frames 1
expect scene == room_leaderboard
frames 90
http
frames 30
expect transient.php_list_size == 2
expect transient.Name_0 == bob
expect transient.php_score_0 == 20
expect transient.Name_1 == alice
expect transient.my_rank == 2
expect transient.my_name == alice
expect transient.my_score == 12
SCRIPT
{ echo "[global]"; sed -n 's/^# save: //p' "$work/old_game.ks"; } > "$work/data/data"

db="$work/server.db"
"$server" --settings "$settings" --db "$db" scores > /dev/null || exit 1   # the tables
sqlite3 "$db" "INSERT INTO players(name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear,
  sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) VALUES
  ('bob', 20, 1700000000, '', '', '', 1, 1, 1370, 0, '', 1, 0, 0, 0, '4815162342000009', '', 1700000000, 1700000000),
  ('alice', 12, 1700000000, '', '', '', 1, 1, 1370, 0, '', 1, 0, 0, 0, '4815162342000008', '', 1700000000, 1700000000)" || exit 1
"$server" --settings "$settings" --db "$db" seen 4815162342000008 3600 > /dev/null || exit 1

"$server" --settings "$settings" --port 0 --db "$db" --access-log "$work/access.log" > "$work/server.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out")
  [[ -n $port ]] && break
  sleep 0.05
done
[[ -n $port ]] || { echo "the server did not start:"; cat "$work/server.out"; exit 1; }

status=0
(cd "$work" && timeout 60 "$old" --headless --no-render --data "$work/data" --script "$work/old_game.ks" \
   --set "server_directory=http://127.0.0.1:$port/") > "$work/game.out" || { echo "the old game's script failed"; status=1; }
kill $pid; wait $pid 2>/dev/null
cat "$work/game.out" "$work/access.log"
# Each request the old game makes at a start and at the board was made (the driver's http line lists
# them), and the server answered every one with 200.
for want in '/newlogin.php?dvice=4815162342000008' 'type=high_score' 'type=my_rank' 'type=get_score' 'type=set_score'; do
  grep -qF -- "$want" "$work/game.out" || { echo "the old game never asked $want"; status=1; }
done
grep -q ' GET /newlogin.php 200 ' "$work/access.log" || { echo "no login answered"; status=1; }
if grep -vE ' GET /[a-z0-9_]+\.php 200 ' "$work/access.log"; then echo "a request of the old game was refused"; status=1; fi
# The board as it was.
[[ $("$server" --settings "$settings" --db "$db" scores | cut -f1,3 | tr '\t\n' ':,') == "name:score,bob:20,alice:12," ]] ||
  { echo "the board changed"; status=1; }
exit $status
