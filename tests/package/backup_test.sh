#!/usr/bin/env bash
# operations.md's SQLite backup lines (kelvaro-server backup and sqlite3's) run as written while clients
# keep registering devices with a running kelvaro-server: each copy is 0600, whole (integrity_check) and
# holds every registration the server acknowledged before the copy began; the command refuses to write
# over a copy; the manual's restore lines put one copy back and the server serves from it with those
# rows. Only the folders are changed to the test's own, and the service's start and stop are the test's.
# usage: backup_test.sh SERVER SOURCE_DIR WORK_DIR
set -u
server=$1 source=$2 work=$3

skip() { echo "SKIPPED: $*"; exit 77; }
for tool in sqlite3 curl python3; do command -v "$tool" > /dev/null || skip "$tool is missing"; done

rm -rf "$work"
mkdir -p "$work/lib" "$work/backups-parent"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

server_pid="" load_pid=""
stop_server() {
  [[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  server_pid=""
}
clean_up() {
  [[ -n $load_pid ]] && kill "$load_pid" 2> /dev/null && wait "$load_pid" 2> /dev/null
  stop_server
}
trap clean_up EXIT

db=$work/lib/server.db
start_server() {
  rm -f "$work/server.out"   # so that the last run's line is not read before the new one truncates it
  "$server" --port 0 --settings "$source/config/server.ini" --db "$db" --web off --rate 0 --access-log off \
    > "$work/server.out" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out" 2> /dev/null)
    [[ -n $port ]] && return 0
    sleep 0.05
  done
  cat "$work/server.out"
  return 1
}
start_server || { echo "FAIL: kelvaro-server does not start"; exit 1; }

# The manual's lines, with /var/lib/kelvaro-server and /var/backups/kelvaro-server made the test's
# folders and the service's user the test's.
section=$(sed -n '/^## Backups/,/^## /p' "$source/deploy/operations.md")
lines() { grep -E "$1" <<< "$section" | sed -e 's/^    //' -e "s|/var/lib/kelvaro-server|$work/lib|g" \
            -e "s|/var/backups/kelvaro-server|$work/backups|g" \
            -e "s|-o kelvaro-server -g kelvaro-server|-o $(id -un) -g $(id -gn)|" \
            -e "s|^kelvaro-server |$server |"; }
mapfile -t copy_lines < <(lines '^    (install -d -m 0700 |\(umask 077 && sqlite3 |kelvaro-server .* backup )')
mapfile -t restore_lines < <(lines '^    (rm -f |install -m 0640 )')
((${#copy_lines[@]} == 4 && ${#restore_lines[@]} == 2)) ||
  { printf '%s\n' "${copy_lines[@]}" "${restore_lines[@]}"; echo "FAIL: the manual's backup and restore lines"; exit 1; }

# Four clients register new devices as fast as the server answers, each writing down the time it had the
# acknowledgement and the device's id.
cat > "$work/load.py" <<'PY'
import http.client, sys, threading, time
port, out, stop = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lock = threading.Lock()
log = open(out, "w", buffering=1)
def client(n):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    i = 0
    while True:
        try:
            open(stop).close()
            return
        except FileNotFoundError:
            pass
        i += 1
        uid = "17%02d%012d" % (n, i)
        c.request("GET", "/newupdate.php?dvice=" + uid)
        r = c.getresponse()
        if r.read() == b"1" and r.status == 200:
            with lock:
                log.write("%.6f %s\n" % (time.time(), uid))
threads = [threading.Thread(target=client, args=(n,)) for n in range(4)]
for t in threads: t.start()
for t in threads: t.join()
PY
python3 "$work/load.py" "$port" "$work/acks" "$work/stop" &
load_pid=$!
sleep 1
# Each copy: the time before its line ran, then the line.
copies=()
for line in "${copy_lines[@]}"; do
  began=$(date +%s.%N)
  bash -euc "$line" > "$work/copy.out" 2>&1 || fail "$line: $(cat "$work/copy.out")"
  file=$(grep -oE "$work/backups/[a-z]+\.db" <<< "$line")
  [[ -n $file ]] && copies+=("$began $file")
  sleep 0.3
done
# The command never writes over a copy, not even its own of a moment ago.
before=$(sha256sum < "$work/backups/server.db")
"$server" --db "$db" backup "$work/backups/server.db" > "$work/again.out" 2>&1 &&
  fail "backup wrote over an existing copy"
grep -q 'already exists' "$work/again.out" || fail "backup over a copy says: $(cat "$work/again.out")"
[[ $(sha256sum < "$work/backups/server.db") == "$before" ]] || fail "the refused backup changed the copy"
touch "$work/stop"
wait "$load_pid"
load_pid=""
[[ $(stat -c %a "$work/backups") == 700 ]] || fail "the backups' folder is $(stat -c %a "$work/backups")"
((${#copies[@]} == 3)) || fail "the manual's lines make ${#copies[@]} copies"

# Every registration acknowledged before a copy began is in it.
check_copy() {
  local began=$1 file=$2
  [[ $(stat -c %a "$file" 2> /dev/null) == 600 ]] || fail "$file is $(stat -c %a "$file" 2> /dev/null), not 0600"
  [[ $(sqlite3 "$file" 'PRAGMA integrity_check') == ok ]] || fail "$file is not whole"
  awk -v t="$began" '$1 < t {print $2}' "$work/acks" | sort > "$work/acked"
  sqlite3 "$file" 'SELECT dvice FROM devices' | sort > "$work/held"
  local acked missing
  acked=$(wc -l < "$work/acked")
  missing=$(comm -23 "$work/acked" "$work/held" | wc -l)
  ((acked > 20)) || fail "only $acked registrations before $file was taken: no load"
  ((missing == 0)) || fail "$file lacks $missing of the $acked registrations acknowledged before it"
  echo "$(basename "$file"): $acked acknowledged before it, $(wc -l < "$work/held") held"
}
for copy in "${copies[@]}"; do check_copy $copy; done

# The restore: the server stopped, the manual's lines, the server started on the copy.
stop_server
for line in "${restore_lines[@]}"; do
  bash -euc "$line" > "$work/restore.out" 2>&1 || fail "$line: $(cat "$work/restore.out")"
done
[[ ! -e $db-wal ]] || fail "the restore leaves the old write-ahead log"
start_server || { echo "FAIL: kelvaro-server does not start on the restored copy"; exit 1; }
[[ $(curl -fsS --max-time 5 "http://127.0.0.1:$port/newupdate.php?dvice=1800000000000001") == 1 ]] ||
  fail "the restored server does not write"
read -r began file <<< "${copies[0]}"
awk -v t="$began" '$1 < t {print $2}' "$work/acks" | sort > "$work/acked"
sqlite3 "$db" 'SELECT dvice FROM devices' | sort > "$work/held"
missing=$(comm -23 "$work/acked" "$work/held" | wc -l)
((missing == 0)) || fail "the restored database lacks $missing acknowledged registrations"
grep -qx 1800000000000001 "$work/held" || fail "the restored server's own write is not in its file"

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "the manual's SQLite copies taken under load hold every acknowledged registration, and one restored serves them"
