#!/usr/bin/env bash
# kelvaro-server and kelvaro-web installed for real with dpkg: the server started as its unit starts it
# (runuser as its system user, the unit's own ExecStart), a phone's browser playing the installed page,
# the server still answering the game without the page, then both purged, leaving only the system user
# (which this test then removes when it made it).
# Changes the machine: it needs root or passwordless sudo, and skips where either package is installed.
# usage: system_test.sh BUILD_DIR TEST_SOURCE_DIR WORK_DIR WEB_SITE NODE
set -u
build=$1 here=$2 work=$3 site=$4 node=$5

skip() { echo "SKIPPED: $*"; exit 77; }
[[ -f $site/index.html ]] || skip "no browser build in $site (scripts/build-web makes it)"
if (($(id -u) == 0)); then
  as_root=()
elif sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  skip "installing packages needs root or passwordless sudo"
fi
for tool in dpkg runuser setsid curl sqlite3 userdel; do
  command -v "$tool" > /dev/null || "${as_root[@]}" sh -c "command -v $tool" > /dev/null ||
    skip "$tool is missing"
done
"$node" "$here/web_installed.mjs" --check || exit $?
# A run killed before its clean-up (a time-out's SIGKILL) left this mark beside its folder: what it
# installed goes first, and the system user when that run made it.
mark=$work.installed
if [[ -f $mark ]]; then
  echo "a killed run left its packages installed: purging them"
  for group in $(sed -n 's/^server //p' "$mark"); do
    ps -o args= -p "$group" 2> /dev/null | grep -q "runuser.*kelvaro-server" &&
      "${as_root[@]}" kill -TERM -- "-$group" 2> /dev/null
  done
  "${as_root[@]}" dpkg --purge kelvaro-web kelvaro-server > /dev/null 2>&1
  if grep -qx "made user" "$mark"; then
    "${as_root[@]}" userdel kelvaro-server 2> /dev/null
    "${as_root[@]}" groupdel kelvaro-server 2> /dev/null
  fi
  rm -f "$mark"
fi
# An installation that is not this test's own is left alone.
for p in kelvaro-server kelvaro-web; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)
  [[ -z $status || $status == not-installed ]] || skip "$p is on this machine ($status); the test installs its own"
done

rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

KELVARO_WEB_SITE=$site cpack --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.out" 2>&1 ||
  { cat "$work/cpack.out"; echo "FAIL: cpack"; exit 1; }
server_deb=$(ls "$work"/packages/kelvaro-server_*.deb 2>/dev/null)
web_deb=$(ls "$work"/packages/kelvaro-web_*_all.deb 2>/dev/null)
[[ -f $server_deb && -f $web_deb ]] || { ls -R "$work/packages"; echo "FAIL: the two packages"; exit 1; }

# What of the packages' names lies on the machine before: after the purge nothing more may.
traces() {
  "${as_root[@]}" find /etc /lib /usr /var/lib -xdev \( -name '*kelvaro-server*' -o -name '*kelvaro-web*' \) \
    -print 2> /dev/null | sort
}
traces > "$work/traces.before"
had_user=$(getent passwd kelvaro-server)
had_group=$(getent group kelvaro-server)

installed=0 server_pgid=""
stop_server() {
  [[ -n $server_pgid ]] || return 0
  "${as_root[@]}" kill -TERM -- "-$server_pgid" 2> /dev/null
  for _ in $(seq 100); do "${as_root[@]}" kill -0 -- "-$server_pgid" 2> /dev/null || break; sleep 0.05; done
  "${as_root[@]}" kill -KILL -- "-$server_pgid" 2> /dev/null
  wait "$server_pgid" 2> /dev/null
  server_pgid=""
}
clean_up() {
  stop_server
  if ((installed)); then
    "${as_root[@]}" dpkg --purge kelvaro-web kelvaro-server > "$work/purge-on-exit.out" 2>&1
    installed=0
  fi
  if [[ -z $had_user ]] && getent passwd kelvaro-server > /dev/null; then "${as_root[@]}" userdel kelvaro-server; fi
  if [[ -z $had_group ]] && getent group kelvaro-server > /dev/null; then "${as_root[@]}" groupdel kelvaro-server; fi
  rm -f "$mark"
}
trap clean_up EXIT
trap 'exit 1' INT TERM

installed=1
if [[ -z $had_user ]]; then echo "made user" > "$mark"; else echo "kept user" > "$mark"; fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive dpkg -i "$server_deb" "$web_deb" > "$work/install.out" 2>&1 ||
  { cat "$work/install.out"; echo "FAIL: dpkg -i"; exit 1; }
for p in kelvaro-server kelvaro-web; do
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$p") == installed ]] || fail "$p is not installed"
done
[[ $(dpkg-deb -f "$server_deb" Recommends) == *kelvaro-web* ]] || fail "kelvaro-server does not recommend kelvaro-web"
[[ $(dpkg-deb -f "$web_deb" Architecture) == all ]] || fail "kelvaro-web is not Architecture: all"
# The package carries the browser build's folder whole, whatever it holds.
diff -rq "$site" /usr/share/kelvaro-web > "$work/web.diff" || fail "/usr/share/kelvaro-web is not $site: $(head -5 "$work/web.diff")"

# Starts the server as systemd would start the installed unit: its ExecStart as the unit's user, in the
# state folder systemd makes (StateDirectory=, mode 0750) and with the unit's UMask. Only the port is
# changed to a free one, so a server this machine runs on 8408 does not stand in the way.
unit=/lib/systemd/system/kelvaro-server.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
unit_user=$(sed -n 's/^User=//p' "$unit")
unit_umask=$(sed -n 's/^UMask=//p' "$unit")
read -ra command <<< "$exec_start"
[[ ${command[0]} == /usr/bin/kelvaro-server && -n $unit_user ]] || fail "the unit starts '$exec_start' as '$unit_user'"
start_server() {
  local out=$1
  "${as_root[@]}" install -d -o "$unit_user" -g "$unit_user" -m 0750 /var/lib/kelvaro-server
  (umask "${unit_umask:-0022}" && cd / && exec setsid "${as_root[@]}" runuser -u "$unit_user" -- "${command[@]}" --port 0) \
    > "$out" 2>&1 &
  server_pgid=$!
  echo "server $server_pgid" >> "$mark"
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$out")
    [[ -n $port ]] && grep -q "settings from" "$out" && return 0
    kill -0 "$server_pgid" 2> /dev/null || break
    sleep 0.05
  done
  cat "$out"
  return 1
}

start_server "$work/server.out" || { fail "the installed server does not start"; exit 1; }
grep -qx "kelvaro-server serving the web build in /usr/share/kelvaro-web" "$work/server.out" ||
  fail "the installed server does not serve the installed page: $(cat "$work/server.out")"
"$node" "$here/web_installed.mjs" --url "http://127.0.0.1:$port/" --work "$work/browser" > "$work/browser.out" 2>&1
browser_status=$?
cat "$work/browser.out"
((browser_status == 0)) || fail "the phone's browser on the installed page"
id=$(sed -n 's/^user id: //p' "$work/browser.out")
db=/var/lib/kelvaro-server/server.db
devices=$("${as_root[@]}" sqlite3 "$db" 'SELECT dvice FROM devices' 2>&1)
[[ -n $id ]] && grep -qx "$id" <<< "$devices" || fail "the service's database lacks the user id '$id': $devices"
[[ $("${as_root[@]}" stat -c %U "$db") == "$unit_user" ]] || fail "$db is not the service user's"
stop_server
grep -q "kelvaro-server stopped" "$work/server.out" || fail "the server did not stop cleanly on SIGTERM"

# Without kelvaro-web the same server starts, says so once and answers the game.
"${as_root[@]}" dpkg -r kelvaro-web > "$work/remove.out" 2>&1 || fail "dpkg -r kelvaro-web: $(cat "$work/remove.out")"
[[ ! -e /usr/share/kelvaro-web ]] || fail "/usr/share/kelvaro-web stays after dpkg -r"
start_server "$work/server-no-web.out" || fail "without kelvaro-web the server does not start"
[[ $(grep -c "serving no web page" "$work/server-no-web.out") == 1 ]] ||
  fail "without kelvaro-web the server does not say once that it serves no page: $(cat "$work/server-no-web.out")"
time_body=$(curl -fsS --max-time 5 "http://127.0.0.1:$port/time.php")
[[ $time_body =~ ^[0-9]{10}$ ]] || fail "without kelvaro-web time.php answered '$time_body'"
page_status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:$port/")
[[ $page_status == 404 ]] || fail "without kelvaro-web / answered $page_status"
stop_server
[[ -z $(pgrep -u "$unit_user") ]] || fail "a process of $unit_user outlived the server: $(pgrep -a -u "$unit_user")"

# Purged, the packages leave nothing but the system user, which Debian keeps (files it owned may lie
# elsewhere).
"${as_root[@]}" dpkg --purge kelvaro-web kelvaro-server > "$work/purge.out" 2>&1 || fail "dpkg --purge: $(cat "$work/purge.out")"
installed=0
traces > "$work/traces.after"
left=$(comm -13 "$work/traces.before" "$work/traces.after")
[[ -z $left ]] || fail "the purge leaves: $left"
[[ -z $("${as_root[@]}" dpkg-statoverride --list /etc/kelvaro-server/server.ini) ]] || fail "the purge leaves the settings' mode override"
for p in kelvaro-server kelvaro-web; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)
  [[ -z $status || $status == not-installed ]] || fail "$p is still known to dpkg as $status"
done
getent passwd kelvaro-server > /dev/null || fail "the purge took the system user, which Debian keeps"

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "installed $(basename "$server_deb") and $(basename "$web_deb"), played the page from the installed server, purged both"
