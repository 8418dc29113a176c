#!/usr/bin/env bash
# One player on several headless games against one kelvaro-server: the copy goes up as the game closes,
# a transfer code carries it to a second device, an offline round on the first device meets the second's
# newer copy (the board, both choices), a recovery code brings it to a third, an operator's restore is
# taken at the next start, and the server's history keeps every copy left aside.
# usage: cloud_devices.sh KELVARO KELVARO_SERVER WORK_DIR [render]
# With "render" the games draw, and the boards' screenshots in WORK_DIR show them.
set -u
settings="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/config/server.ini"
kelvaro=$1 server=$2 work=$3
render=--no-render
[[ ${4:-} == render ]] && render=""
rm -rf "$work"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
player=4815162342000008

# No rate limit: the games here start one after another from one address, far quicker than a player
# restarts, and a 429 would read as a server that did not answer.
"$server" --settings "$settings" --port 0 --rate 0 --db "$work/server.db" > "$work/server.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out")
  [[ -n $port ]] && break
  sleep 0.05
done
[[ -n $port ]] || { echo "the server did not start:"; cat "$work/server.out"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }

# A device: its data folder, made with a save of a player past the tutorial.
device() {
  mkdir -p "$work/$1"
  { echo "[global]"; echo "tutorial=11"; echo "achievement_active=1"; [[ -n ${2:-} ]] && echo "user_id=\"$2\""; } \
    > "$work/$1/data"
}

# play DEVICE STEP: runs the game on the device's folder with the script on standard input; the output
# is in $work/STEP.out.
play() {
  local dev=$1 step=$2
  cat > "$work/$step.ks"
  (cd "$work" && timeout 60 "$kelvaro" --headless $render --data "$work/$dev" --script "$work/$step.ks" \
      --set "server_directory=http://127.0.0.1:$port/" > "$work/$step.out" 2> "$work/$step.err")
  local rc=$?
  ((rc == 0)) || { cat "$work/$step.out" "$work/$step.err"; fail "$step: exit $rc"; }
}

# No board of two copies came up in the step (its `entities` list names none).
no_board() { ! grep -q '"cloud_choice"' "$work/$1.out" || fail "$1: the board of two copies came up"; }

saves() { "$server" --settings "$settings" --db "$work/server.db" saves "$player"; }
# The coins of the history's copies, one a line, newest first as the server lists them.
history_coins() { saves | awk -F'\t' 'NR > 1 { print $7 }'; }

device a "$player"
device b
device c

# The first device plays and closes: its copy goes up.
play a a1 <<'K'
frames 400
expect scene == room_menu
set player.money 5000
frames 2
close
K
grep -q '^cloud_generation=1$' "$work/a/data" || fail "a1: the upload's generation is not in the save"
[[ $(history_coins) == 5000 ]] || { saves; fail "a1: the server does not hold the closed game's copy"; }

# The first device makes a transfer code; the second enters it and has the progress.
play a a2 <<'K'
frames 400
goto room_transfer
frames 2
tap transfer_box#1
frames 60
get transfer_box#1.code
close
K
code=$(grep -E '^[2-9A-HJ-NP-Z]{8}$' "$work/a2.out" | tail -n1)
[[ -n $code ]] || { cat "$work/a2.out"; fail "a2: no transfer code shown"; }

play b b1 <<K
frames 400
goto room_transfer
frames 2
answer ${code,,}
tap transfer_box#2
frames 60
expect player.user_id == $player
expect player.money >= 5000
expect transient.message == بازی به این دستگاه اومد، از همونجا که بودی ادامه بده
set player.money 8000
frames 2
close
K

# The same code a second time: used, said in one line, nothing changes.
play c c0 <<K
frames 400
get player.user_id
goto room_transfer
frames 2
answer $code
tap transfer_box#2
frames 60
expect transient.message == این کد قبلا استفاده شده
expect player.money == 1000
quit
K

# The first device plays offline, then comes back: the server holds the second device's newer copy, and
# both moved on since the first's base. The board; the first keeps the server's copy, and its own goes
# into the history beneath it.
play a a3 <<'K'
net off
frames 400
set player.money 6000
frames 2
close
K
play a a4 <<'K'
frames 400
expect scene == room_menu
expect cloud_choice.state == 2
frames 60
screenshot choice.png
tap cloud_keep_server
frames 60
expect player.money >= 8000
expect player.money < 9000
close
K
# (The close may send one more copy of the chosen progress, a few frames on.)
coins=$(history_coins | head -n3 | tr '\n' ' ')
[[ $coins == 8???" "* && $coins == *" 6000 "* ]] || { saves; fail "a4: the history is not the chosen copy over the one left aside: $coins"; }

# Now the second device plays offline while the first goes on online and buys coins; back online, the
# second keeps its own copy: the first's purchase comes along, and the first's copy stays in the history.
play b b2 <<'K'
net off
frames 400
set player.money 9000
frames 2
close
K
play a a5 <<'K'
frames 400
entities
set player.money 10500
set player.stats_inject 2000
set player.iap_value 50000
frames 2
close
K
no_board a5
play b b3 <<'K'
frames 400
expect cloud_choice.state == 2
frames 60
screenshot choice_bought.png
tap cloud_keep_here
frames 60
expect player.money == 11000
expect player.stats_inject == 2000
expect player.iap_value == 50000
expect transient.message == خریدهای اون یکی هم به این بازی اضافه شد
close
K
coins=$(history_coins | head -n3 | tr '\n' ' ')
[[ $coins == "11000 "* && $coins == *" 10500 "* ]] || { saves; fail "b3: the history is not this device's copy over the server's: $coins"; }

# The first device has changed nothing since its last copy: it takes the newer one without a word.
play a a6 <<'K'
frames 400
entities
expect player.money == 11000
expect transient.message ==
goto room_transfer
frames 2
tap transfer_box#3
frames 60
screenshot transfer_codes.png
get transfer_box#3.code
close
K
no_board a6
recovery=$(grep -E '^[2-9A-HJ-NP-Z]{4}(-[2-9A-HJ-NP-Z]{4}){3}$' "$work/a6.out" | tail -n1)
[[ -n $recovery ]] || { cat "$work/a6.out"; fail "a6: no recovery code shown"; }

# A third device, the old one lost: the recovery code brings the game, and a new code stands in its place.
play c c1 <<K
frames 400
goto room_transfer
frames 2
answer $recovery
tap transfer_box#2
frames 90
expect player.user_id == $player
expect player.money == 11000
expect transfer_box#3.code != 
expect transfer_box#3.code != $recovery
close
K

# An operator puts the 6000 copy back: the first device takes it at its next start, with a board.
n=$(saves | awk -F'\t' 'NR > 1 && $7 == 6000 { print $1; exit }')
"$server" --settings "$settings" --db "$work/server.db" restore "$player" "$n" > /dev/null || fail "restore $n"
play a a7 <<'K'
frames 400
screenshot restored.png
expect player.money == 6000
expect transient.message == پشتیبانی بازی، بازی ذخیره شده ات رو برگردوند
entities
close
K
no_board a7

# An upload during play comes back stale (this device's base is set back, as if another device had sent
# a copy meanwhile): nothing shows until the player returns to the menu, where the board asks.
play a a8 <<'K'
frames 400
set player.cloud_generation 1
set player.money 7000
frames 3700
entities
goto room_levelup
goto room_menu
frames 60
expect cloud_choice.state == 2
tap cloud_keep_here
frames 60
expect player.money == 7000
close
K
no_board a8
[[ $(history_coins | head -n1) == 7000 ]] || { saves; fail "a8: the copy kept after the stale upload is not the newest"; }

echo "ok"
