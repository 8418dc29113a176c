#!/usr/bin/env bash
# Runs one headless login scenario against a game server on a free loopback port, then stops the server.
# usage: run_online.sh KELVARO KELVARO_SERVER FAKE_SERVER SCRIPT WORK_DIR
# Header lines of the script (comments before the first command):
#   # server: real                 kelvaro-server with a fresh database
#   # server: fake OPTIONS...      fake_server with these options (see fake_server.cpp)
#   # server: refused              a loopback port that nobody listens on
#   # seen: USER_ID SECONDS_AGO    the real server last saw this device so long ago
#   # save: KEY=VALUE              a line of the player's save file (section global, unsealed)
#   # args: ...                    more options for the game
#   # render                       rasterise frames, so that screenshots show the game
#   # stdout: TEXT                 the game's output must contain TEXT
#   # no-stdout: TEXT              the game's output must not contain TEXT
set -u
# The sources' settings, whatever folder the build is in and whatever the machine has installed.
settings="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/config/server.ini"
kelvaro=$1 server=$2 fake=$3 script=$4 work=$5

rm -rf "$work"
mkdir -p "$work/data"
# The player's own settings of this machine never reach the game under test.
export XDG_CONFIG_HOME="$work/config"

mode="" seen="" args=() want=() unwanted=() save=() render=--no-render
while IFS= read -r line; do
  [[ $line == \#* ]] || break
  case $line in
    "# server: "*) mode=${line#"# server: "} ;;
    "# seen: "*) seen=${line#"# seen: "} ;;
    "# save: "*) save+=("${line#"# save: "}") ;;
    "# args: "*) read -r -a more <<< "${line#"# args: "}"; args+=("${more[@]}") ;;
    "# render") render="" ;;
    "# stdout: "*) want+=("${line#"# stdout: "}") ;;
    "# no-stdout: "*) unwanted+=("${line#"# no-stdout: "}") ;;
  esac
done < "$script"

if ((${#save[@]})); then
  { echo "[global]"; printf '%s\n' "${save[@]}"; } > "$work/data/data"
fi

pid=""
stop_server() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
  fi
}
trap stop_server EXIT

# Starts a server in the background and sets port once it says where it listens (at most 10 seconds).
start() {
  "$@" > "$work/server.out" 2>&1 &
  pid=$!
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out")
    [[ -n $port ]] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the server did not start:"; cat "$work/server.out"
  exit 1
}

case $mode in
  real)
    if [[ -n $seen ]]; then
      read -r id ago <<< "$seen"
      "$server" --settings "$settings" --db "$work/server.db" seen "$id" "$ago" || exit 1
    fi
    start "$server" --settings "$settings" --port 0 --db "$work/server.db"
    ;;
  fake*)
    read -r -a opts <<< "${mode#fake}"
    start "$fake" "${opts[@]}"
    ;;
  refused)
    # A port that was free a moment ago: the server that held it is gone.
    start "$fake" --lifetime 5
    stop_server
    ;;
  *) echo "$script: no '# server:' line"; exit 1 ;;
esac

out=$(cd "$work" && timeout 60 "$kelvaro" --headless $render --data "$work/data" --script "$script" \
      --set "server_directory=http://127.0.0.1:$port/" "${args[@]}" 2>"$work/stderr")
rc=$?
echo "$out"
cat "$work/stderr"
status=0
if ((rc != 0)); then echo "$script: exit $rc"; status=1; fi
for w in "${want[@]}"; do
  grep -qF -- "$w" <<< "$out" || { echo "$script: the output does not say: $w"; status=1; }
done
for w in "${unwanted[@]}"; do
  grep -qF -- "$w" <<< "$out" && { echo "$script: the output says: $w"; status=1; }
done
exit $status
