#!/usr/bin/env bash
# The Debian packages of the game and the server, unpacked into a scratch root without a container:
# their layout, their control data, the desktop entry and AppStream data, the maintainer scripts (run
# against recording stand-ins for adduser and dpkg-statoverride), the installed server answering
# time.php and the installed game playing headless from there up to the drawn menu.
# usage: package_test.sh BUILD_DIR TEST_SOURCE_DIR WORK_DIR
set -u
build=$1 here=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.out" 2>&1 ||
  { cat "$work/cpack.out"; echo "FAIL: cpack"; exit 1; }
game_deb=$(ls "$work"/packages/kelvaro_*.deb 2>/dev/null)
server_deb=$(ls "$work"/packages/kelvaro-server_*.deb 2>/dev/null)
[[ -f $game_deb && -f $server_deb ]] || { ls -R "$work/packages"; echo "FAIL: the two packages"; exit 1; }
# kelvaro-web is made only from a browser build (scripts/build-web).
web_deb=$(ls "$work"/packages/kelvaro-web_*_all.deb 2>/dev/null)
[[ -f $web_deb ]] || echo "no kelvaro-web package (no browser build): its checks are left out"

root=$work/root
for deb in "$game_deb" "$server_deb" $web_deb; do dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb"; done

# Layout
expect_files=(
  usr/games/kelvaro usr/bin/kelvaro-server
  usr/share/kelvaro/settings.ini usr/share/kelvaro/assets/sprites.json usr/share/kelvaro/assets/sounds.json
  usr/share/kelvaro/assets/fonts.json usr/share/kelvaro/assets/credits.txt
  usr/share/kelvaro/assets/fonts/Vazirmatn-Regular.ttf usr/share/kelvaro/assets/fonts/Vazirmatn-Bold.ttf
  usr/share/kelvaro/assets/fonts/OFL.txt
  usr/share/applications/ir.kelvaro.game.desktop usr/share/metainfo/ir.kelvaro.game.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/kelvaro.svg
  usr/share/man/man6/kelvaro.6.gz usr/share/man/man8/kelvaro-server.8.gz
  usr/share/doc/kelvaro/copyright usr/share/doc/kelvaro-server/copyright
  usr/share/doc/kelvaro-server/examples/nginx-kelvaro.conf usr/share/doc/kelvaro-server/operations.md
  usr/share/kelvaro-server/server.ini etc/kelvaro-server/server.ini lib/systemd/system/kelvaro-server.service
)
for f in "${expect_files[@]}"; do [[ -f $root/$f ]] || fail "missing $f"; done
for s in 16 32 48 64 128 256 512; do
  png=$root/usr/share/icons/hicolor/${s}x${s}/apps/kelvaro.png
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "")' "$png" 2>/dev/null)
  [[ $size == "${s}x${s}" ]] || fail "icon $s: $png is '$size'"
done
[[ -x $root/usr/games/kelvaro && -x $root/usr/bin/kelvaro-server ]] || fail "the programs are not executable"
leftovers=$(cd "$root" && find . -name CMakeFiles -o -name '*.cmake' -o -name work -type d)
[[ -z $leftovers ]] || fail "build files in the package: $leftovers"
# Every picture sheet and sound that the manifests name is in the package.
python3 - "$root/usr/share/kelvaro/assets" <<'PY' || fail "the asset manifests name files the package lacks"
import json, os, sys
base = sys.argv[1]
missing = [s["file"] for s in json.load(open(os.path.join(base, "sprites.json"))).values()
           if not os.path.isfile(os.path.join(base, s["file"]))]
for slot in json.load(open(os.path.join(base, "fonts.json")))["slots"]:
    missing += [f for f in slot["files"] if not os.path.isfile(f if f.startswith("/") else os.path.join(base, f))]
if missing:
    print("missing:", missing[:10])
    sys.exit(1)
PY

# Control data: named library dependencies, the fonts, the conffile and the secret's mode.
game_depends=$(dpkg-deb -f "$game_deb" Depends)
server_depends=$(dpkg-deb -f "$server_deb" Depends)
for d in libsdl2-2.0-0 libsdl2-ttf-2.0-0 libsdl2-mixer-2.0-0 libsdl2-image-2.0-0 libcurl4 libssl3 libc6 \
         fonts-noto-core fonts-dejavu-core; do
  [[ $game_depends == *"$d"* ]] || fail "kelvaro does not depend on $d: $game_depends"
done
for d in libsqlite3-0 libssl3 libc6 adduser; do
  [[ $server_depends == *"$d"* ]] || fail "kelvaro-server does not depend on $d: $server_depends"
done
[[ $(dpkg-deb -f "$game_deb" Section) == games ]] || fail "kelvaro's section"
# One version on every package, the project's with a Debian revision; the project's alone in the
# upstream change log, on the manual pages and in the AppStream data.
debian_version=$(dpkg-deb -f "$server_deb" Version)
version=${debian_version%-*}
[[ $debian_version =~ ^[0-9][0-9.]*-[0-9]+$ ]] || fail "the server's version '$debian_version'"
for deb in "$game_deb" $web_deb; do
  [[ $(dpkg-deb -f "$deb" Version) == "$debian_version" ]] || fail "$(basename "$deb") is not version $debian_version"
done
mkdir -p "$work/control"
dpkg-deb -e "$server_deb" "$work/control" || fail "dpkg-deb -e"
grep -qx /etc/kelvaro-server/server.ini "$work/control/conffiles" || fail "the server's settings are no conffile"
ini_mode=$(dpkg-deb -c "$server_deb" | awk '$6 == "./etc/kelvaro-server/server.ini" {print $1}')
[[ $ini_mode == -rw-r----- ]] || fail "/etc/kelvaro-server/server.ini ships as '$ini_mode'"
for f in "${expect_files[@]}"; do
  [[ $f == etc/* || $f == usr/bin/* || $f == usr/games/* ]] && continue
  [[ $(stat -c %a "$root/$f") == 644 ]] || fail "$f is not 0644"
done

# The maintainer scripts against stand-ins that record what they are asked.
shims=$work/shims
mkdir -p "$shims"
for tool in adduser getent dpkg-statoverride deb-systemd-helper deb-systemd-invoke systemctl install; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n[ "%s" = getent ] && exit 2\n[ "$1" = --list ] && exit 1\nexit 0\n' \
    "$tool" "$work" "$tool" > "$shims/$tool"
  chmod +x "$shims/$tool"
done
PATH=$shims:$PATH sh "$work/control/postinst" configure > "$work/postinst.out" 2>&1 || fail "postinst configure"
calls=$(cat "$work/calls" 2>/dev/null)
[[ $calls == *"adduser --quiet --system --group --home /var/lib/kelvaro-server"*kelvaro-server* ]] ||
  fail "postinst makes no system user: $calls"
[[ $calls == *"dpkg-statoverride --update --add root kelvaro-server 0640 /etc/kelvaro-server/server.ini"* ]] ||
  fail "postinst leaves the settings' mode: $calls"
[[ $calls == *"install -d -o kelvaro-server -g kelvaro-server -m 0750 /var/lib/kelvaro-server"* ||
   -d /var/lib/kelvaro-server ]] || fail "postinst makes no state folder: $calls"
rm -f "$work/calls"
PATH=$shims:$PATH sh "$work/control/postrm" purge > /dev/null 2>&1 || fail "postrm purge"

# The unit: its own user, the database and settings where the package puts them, sandboxed.
unit=$root/lib/systemd/system/kelvaro-server.service
for line in "User=kelvaro-server" "StateDirectory=kelvaro-server" "ProtectSystem=strict" "NoNewPrivileges=yes" \
            "ExecStart=/usr/bin/kelvaro-server --settings /etc/kelvaro-server/server.ini --db /var/lib/kelvaro-server/server.db"; do
  grep -qxF -- "$line" "$unit" || fail "the unit lacks $line"
done
if command -v systemd-analyze > /dev/null; then
  # Only the absent program may be reported: the unit is checked outside the root it belongs in.
  systemd-analyze verify --man=no "$unit" 2>&1 | grep -v "is not executable" | grep . && fail "systemd-analyze verify"
fi

# lintian: no error and no warning beyond the packages' own overrides.
lint=$(lintian --tag-display-limit 0 "$game_deb" "$server_deb" $web_deb 2>&1 | grep -E '^[EW]: ')
[[ -z $lint ]] || fail "lintian: $lint"

# Desktop entry, AppStream data, manual pages.
desktop-file-validate "$root/usr/share/applications/ir.kelvaro.game.desktop" || fail "desktop-file-validate"
as_out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/ir.kelvaro.game.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $as_out"
grep -qE '^[EWI]:' <<< "$as_out" && fail "appstreamcli validate reports: $as_out"
grep -q '^Name\[fa\]=کلوارو$' "$root/usr/share/applications/ir.kelvaro.game.desktop" || fail "no Persian name"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/ir.kelvaro.game.metainfo.xml" ||
  fail "the AppStream data has no release $version"
# Each package's Debian change log as dpkg reads it: its own name and version, and a date.
for pkg in kelvaro kelvaro-server $([[ -n $web_deb ]] && echo kelvaro-web); do
  log=$root/usr/share/doc/$pkg/changelog.Debian.gz
  zcat "$log" > "$work/changelog.$pkg" 2> /dev/null || { fail "$pkg has no changelog.Debian.gz"; continue; }
  [[ $(dpkg-parsechangelog -l "$work/changelog.$pkg" -S Source 2>&1) == "$pkg" ]] || fail "$log is not $pkg's"
  [[ $(dpkg-parsechangelog -l "$work/changelog.$pkg" -S Version 2>&1) == "$debian_version" ]] ||
    fail "$log does not name $debian_version"
  date -d "$(dpkg-parsechangelog -l "$work/changelog.$pkg" -S Date 2>&1)" > /dev/null 2>&1 || fail "$log has no date"
  zcat "$root/usr/share/doc/$pkg/changelog.gz" | head -1 | grep -qF "kelvaro $version " ||
    fail "$pkg's changelog.gz does not name $version"
done
for page in man6/kelvaro.6.gz man8/kelvaro-server.8.gz; do
  zcat "$root/usr/share/man/$page" | grep -q "^\.TH .*\"kelvaro $version\"" || fail "$page does not name $version"
  warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 > /dev/null)
  [[ -z $warn ]] && zcat "$root/usr/share/man/$page" | grep -q '^\.SH NAME' || fail "$page: $warn"
done

# The installed server, with the settings the service gives it, answers time.php.
server_pid=""
stop_server() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; server_pid=""; fi
}
trap stop_server EXIT
# Starts the installed server in the background, its output in $1, and sets port once it listens.
start_server() {
  local out=$1
  shift
  rm -f "$out"   # so that the last run's line is not read before the new one truncates it
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" "$root/usr/bin/kelvaro-server" --port 0 "$@" \
    > "$out" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$out" 2> /dev/null)
    [[ -n $port ]] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$out"
  return 1
}
mkdir -p "$work/home"
# Unpacked anywhere, the server without --settings reads the defaults beside it (unless this machine
# has the service's own settings installed, which come first).
if [[ ! -e /etc/kelvaro-server/server.ini ]]; then
  start_server "$work/server-default.out" --db "$work/default.db" || fail "the server without --settings"
  for _ in $(seq 40); do grep -q "settings from" "$work/server-default.out" && break; sleep 0.05; done
  grep -qF "settings from $root/usr/share/kelvaro-server/server.ini" "$work/server-default.out" ||
    fail "the unpacked server read other settings: $(cat "$work/server-default.out")"
  stop_server
fi
start_server "$work/server.out" --settings "$root/etc/kelvaro-server/server.ini" --db "$work/server.db" ||
  { fail "the installed server does not start"; exit 1; }
time_body=$(curl -fsS --max-time 5 "http://127.0.0.1:$port/time.php")
[[ $time_body =~ ^[0-9]{10}$ ]] || fail "time.php answered '$time_body'"
# Beside kelvaro-web, the unpacked server serves the unpacked page without being told where it lies.
if [[ -f $web_deb ]]; then
  grep -qxF "kelvaro-server serving the web build in $root/usr/share/kelvaro-web" "$work/server.out" ||
    fail "the unpacked server does not serve the unpacked page: $(cat "$work/server.out")"
  curl -fsS --max-time 5 "http://127.0.0.1:$port/" | grep -q '<canvas' || fail "/ is not the game's page"
  [[ -f $root/usr/share/doc/kelvaro-web/copyright ]] || fail "kelvaro-web has no copyright file"
fi

# The installed game, run from the scratch root with the player's own settings pointing it at that
# server, plays from the login to the drawn menu. Nothing of the build tree is named.
home=$work/home
mkdir -p "$home/config/kelvaro" "$work/game"
printf '[settings]\nserver_directory=http://127.0.0.1:%s/\n' "$port" > "$home/config/kelvaro/settings.ini"
play() {
  (cd "$work/game" && env -u KELVARO_ASSETS HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
     timeout 60 "$root/usr/games/kelvaro" --headless --seed 3 --script "$here/installed_menu.ks")
}
play > "$work/game.out" 2> "$work/game.err" || { cat "$work/game.out" "$work/game.err"; fail "the installed game"; }
[[ -s $work/game.err ]] && fail "the installed game complains: $(head -5 "$work/game.err")"
[[ -f $home/data/kelvaro/data ]] || fail "no save file in the player's data folder"
python3 - "$work/game/menu.png" <<'PY' || fail "the menu screenshot is not a drawn 800x480 picture"
import struct, sys, zlib
d = open(sys.argv[1], "rb").read()
assert d[:8] == b"\x89PNG\r\n\x1a\n"
w, h = struct.unpack(">II", d[16:24])
assert (w, h) == (800, 480), (w, h)
i, idat = 8, b""
while i < len(d):
    n, kind = struct.unpack(">I4s", d[i:i + 8])
    if kind == b"IDAT":
        idat += d[i + 8:i + 8 + n]
    i += 12 + n
raw = zlib.decompress(idat)
assert len(set(raw[::7])) > 64, "a flat picture"
PY
# The pictures come from the scratch root: a new player's menu, drawn the same at every run, is drawn
# otherwise once the menu's background is gone from there.
cp "$work/game/menu.png" "$work/menu-first.png"
rm "$root/usr/share/kelvaro/assets/sprites/spr_menu_bg.png"
rm -rf "$home/data"
play > /dev/null 2> "$work/game2.err"
[[ -f $work/game/menu.png ]] && ! cmp -s "$work/menu-first.png" "$work/game/menu.png" ||
  fail "the installed game did not draw its pictures from its own share folder"

# The command line's web over the default place: another folder, or none.
if [[ -f $web_deb ]]; then
  stop_server
  mkdir -p "$work/other-web"
  for case in "--web $work/other-web|serving the web build in $work/other-web" \
              "--web off|serving no web page (web = off)" \
              "--set web=off --web $root/usr/share/kelvaro-web|serving the web build in $root/usr/share/kelvaro-web"; do
    read -ra args <<< "${case%%|*}"
    start_server "$work/server-web.out" --settings "$root/etc/kelvaro-server/server.ini" --db "$work/server.db" \
      "${args[@]}" || fail "the server with ${case%%|*}"
    for _ in $(seq 40); do grep -q "settings from" "$work/server-web.out" && break; sleep 0.05; done
    grep -qxF "kelvaro-server ${case#*|}" "$work/server-web.out" ||
      fail "with ${case%%|*}: $(cat "$work/server-web.out")"
    stop_server
  done
fi

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "packages: $(basename "$game_deb") $(basename "$server_deb"); installed game and server run"
