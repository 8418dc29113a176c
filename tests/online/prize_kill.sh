#!/usr/bin/env bash
# A prize is paid exactly once, wherever the game is killed: for every frame N of the prize flow one
# player is killed (SIGKILL) right after frame N; once the server's lease on unacknowledged prizes has run
# out, the same player opens the leaderboard again. Each must end with the prize paid once, in memory and
# in the save file, and the server holding nothing more for the name.
# usage: prize_kill.sh KELVARO KELVARO_SERVER WORK_DIR [LAST_FRAME]
set -u
kelvaro=$1 server=$2 work=$3 last=${4:-100}
jobs=4

rm -rf "$work"
mkdir -p "$work"

"$server" --port 0 --db "$work/server.db" --rate 0 --threads 64 --set prize_lease=1 > "$work/server.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out")
  [[ -n $port ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [[ -z $port ]]; then echo "the server did not start:"; cat "$work/server.out"; exit 1; fi

# The server's code-point form of an ASCII text: "ab" is 97-98-.
code_points() {
  local s=$1 out="" i
  for ((i = 0; i < ${#s}; i++)); do out+=$(printf '%d-' "'${s:i:1}"); done
  printf '%s' "$out"
}

# One GET on loopback through bash's own socket; prints the body.
get() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$1" >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}

user_id() { printf '48151623%08d' "$1"; }
# Each player's device: its id and its secret, as the game keeps them in the save.
device_id() { printf '%032x' "$1"; }
device_secret() { printf 'ab%030x' "$1"; }

# Every player is registered and granted 3,000 coins and 200 gems.
for ((n = 1; n <= last; n++)); do
  name="p$n"
  said=$(get "/server.php?type=register&name=$(code_points "$name")&fullname=&email=&tell=&birthday=1&birthmonth=1&birthyear=1370&sex=0&city=&level=1&minutes=0&iap=0&video=0&userid=$(user_id "$n")&presenter=&device=$(device_id "$n")&secret=$(device_secret "$n")")
  [[ $said == 0 ]] || { echo "registering $name answered '$said'"; exit 1; }
  "$server" --db "$work/server.db" grant "$name" coins 3000 > /dev/null || exit 1
  "$server" --db "$work/server.db" grant "$name" gems 200 > /dev/null || exit 1
  mkdir -p "$work/$n"
  printf '[global]\ntutorial=11\nbest_score=42\nmoney=1000\ngem=100\nachievement_active=1\nxp_next=100000\nphp_name=%s\nuser_id="%s"\ndevice_id="%s"\ndevice_secret="%s"\n' \
    "$name" "$(user_id "$n")" "$(device_id "$n")" "$(device_secret "$n")" > "$work/$n/data"
done

# The flow a player goes through: the leaderboard, the prize messages dismissed, back to the menu.
cat > "$work/flow.ks" <<'EOF'
frames 1
tap 740 310
frames 30
tap 400 400
frames 20
tap 400 400
frames 20
key back
frames 20
EOF

# The visit after the lease ran out: whatever was left is paid or acknowledged now, and only once.
cat > "$work/again.ks" <<'EOF'
frames 1
tap 740 310
frames 240
tap 400 400
frames 20
tap 400 400
frames 20
expect player.money == 4000
expect player.gem == 300
expect player.reward1_cashed == 3000
expect player.reward2_cashed == 200
file data
EOF

game() {
  local n=$1 script=$2 log=$3
  shift 3
  timeout 60 "$kelvaro" --headless --no-render --data "$work/$n" --script "$work/$script" \
    --set "server_directory=http://127.0.0.1:$port/" --set test_mode=1 "$@" > "$work/$n/$log.out" 2> "$work/$n/$log.err"
}
export -f game
export kelvaro work port

# Killed right after frame N; a run that ends before frame N is a kill after the flow.
seq 1 "$last" | xargs -P "$jobs" -I{} bash -c 'game {} flow.ks killed --kill-after-frames {}; true' 2>/dev/null
sleep 2
seq 1 "$last" | xargs -P "$jobs" -I{} bash -c 'game {} again.ks again || echo "{}" >> "$work/failed"'

status=0
for ((n = 1; n <= last; n++)); do
  if grep -qx "$n" "$work/failed" 2>/dev/null; then
    echo "killed after frame $n: the next visit does not hold the prize once:"
    cat "$work/$n/again.err"
    status=1
    continue
  fi
  for want in 'money=4000' 'gem=300' 'reward1_unacked=0' 'reward2_unacked=0'; do
    grep -qx "$want" "$work/$n/again.out" || { echo "killed after frame $n: the save file lacks $want"; status=1; }
  done
done
# Nothing is left on the server for anyone: every prize was acknowledged.
"$server" --db "$work/server.db" players > "$work/players"
left=$(awk -F'\t' 'NR > 1 && ($4 != 0 || $5 != 0) { print $1 }' "$work/players")
if [[ -n $left ]]; then echo "the server still holds prizes for: $left"; status=1; fi
((status == 0)) && echo "prize paid once after a kill at each of frames 1 to $last"
exit $status
