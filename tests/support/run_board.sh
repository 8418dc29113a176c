#!/usr/bin/env bash
# Runs one headless achievements or leaderboard scenario, with kelvaro-server on a free loopback port
# when the script asks for it, then stops the server.
# usage: run_board.sh KELVARO KELVARO_SERVER SCRIPT WORK_DIR
# Header lines of the script (comments before the first command):
#   # server: real | none          kelvaro-server with a fresh database, or a closed loopback port
#   # save: KEY=VALUE              a line of the player's save file (section global, unsealed)
#   # args: ...                    more options for the game
#   # stdout: TEXT                 the game's output must contain TEXT
# A line "# operator: COMMAND ..." in the body ends one run of the game: the server's operator command
# runs on the same database, and the game starts again on the same data folder with the rest of the script.
# A line "# restart" does the same without a command. A run whose last command is `kill` ends killed
# (SIGKILL), as it should.
set -u
# The sources' settings, whatever folder the build is in and whatever the machine has installed.
settings="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/config/server.ini"
kelvaro=$1 server=$2 script=$3 work=$4

rm -rf "$work"
mkdir -p "$work/data"
# The player's own settings of this machine never reach the game under test.
export XDG_CONFIG_HOME="$work/config"

mode="none" args=() want=() save=()
while IFS= read -r line; do
  [[ $line == \#* ]] || break
  case $line in
    "# server: "*) mode=${line#"# server: "} ;;
    "# save: "*) save+=("${line#"# save: "}") ;;
    "# args: "*) read -r -a more <<< "${line#"# args: "}"; args+=("${more[@]}") ;;
    "# stdout: "*) want+=("${line#"# stdout: "}") ;;
  esac
done < "$script"

if ((${#save[@]})); then
  { echo "[global]"; printf '%s\n' "${save[@]}"; } > "$work/data/data"
fi

# The script's runs, split at its operator lines.
parts=() operators=()
part=0
: > "$work/part0.ks"
while IFS= read -r line; do
  if [[ $line == "# operator: "* || $line == "# restart" ]]; then
    operators+=("${line#"# operator: "}")
    part=$((part + 1))
    : > "$work/part$part.ks"
  else
    printf '%s\n' "$line" >> "$work/part$part.ks"
  fi
done < "$script"
for ((i = 0; i <= part; i++)); do parts+=("$work/part$i.ks"); done

pid=""
stop_server() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
  fi
}
trap stop_server EXIT

port=9
if [[ $mode == real ]]; then
  "$server" --settings "$settings" --port 0 --db "$work/server.db" > "$work/server.out" 2>&1 &
  pid=$!
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out")
    [[ -n $port ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -z $port ]]; then echo "the server did not start:"; cat "$work/server.out"; exit 1; fi
elif [[ $mode != none ]]; then
  echo "$script: the server is real or none"; exit 1
fi

status=0 out=""
for ((i = 0; i <= part; i++)); do
  run=$(cd "$work" && timeout 60 "$kelvaro" --headless --no-render --data "$work/data" --script "${parts[$i]}" \
        --set "server_directory=http://127.0.0.1:$port/" "${args[@]}" 2>"$work/stderr$i")
  rc=$?
  echo "$run"
  cat "$work/stderr$i"
  out+="$run"$'\n'
  if ((rc == 137)) && [[ $(grep -v '^[[:space:]]*\(#.*\)\?$' "${parts[$i]}" | tail -n 1) == kill ]]; then rc=0; fi
  if ((rc != 0)); then echo "$script: run $((i + 1)) exit $rc"; status=1; break; fi
  if ((i < part)) && [[ ${operators[$i]} != "# restart" ]]; then
    read -r -a op <<< "${operators[$i]}"
    said=$("$server" --settings "$settings" --db "$work/server.db" "${op[@]}") || { echo "$script: operator ${operators[$i]} failed"; status=1; break; }
    echo "$said"
    out+="$said"$'\n'
  fi
done
for w in "${want[@]}"; do
  grep -qF -- "$w" <<< "$out" || { echo "$script: the output does not say: $w"; status=1; }
done
exit $status
