#!/usr/bin/env bash
# deploy/nginx-kelvaro.conf as written, in front of a kelvaro-server and the browser build: only the
# addresses, the certificate and the page's folder are changed to this test's own. The page and its files
# come from nginx with their cache lifetimes, precompressed copies, 304s and ranges, dotfiles never, the
# game's requests reach the two servers and only they count against the request limit; every answer
# carries the same security headers as the server's own, and each server's figures are scraped by a path
# of its own.
# usage: nginx_test.sh SERVER SOURCE_DIR WORK_DIR WEB_SITE
set -u
server=$1 source=$2 work=$3 site=$4

skip() { echo "SKIPPED: $*"; exit 77; }
nginx_bin=$(command -v nginx || ls /usr/sbin/nginx 2> /dev/null)
[[ -x $nginx_bin ]] || skip "nginx is not installed (scripts/install-deps installs it)"
for tool in openssl curl python3; do command -v "$tool" > /dev/null || skip "$tool is missing"; done
[[ -f $site/index.html ]] || skip "no browser build in $site (scripts/build-web makes it)"

rm -rf "$work"
mkdir -p "$work/nginx/logs" "$work/nginx/temp"
# Debian's modules-enabled names its modules under the prefix.
ln -s /usr/lib/nginx/modules "$work/nginx/modules"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

server_pids=() nginx_pid=""
clean_up() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2> /dev/null && wait "$nginx_pid" 2> /dev/null
  for pid in "${server_pids[@]}"; do kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null; done
}
trap clean_up EXIT

# Two servers on one database, as the second upstream line has it; $1 names the output, port is set.
start_server() {
  "$server" --port 0 --settings "$source/config/server.ini" --db "$work/server.db" --web "$site" --rate 0 \
    > "$work/$1.out" 2>&1 &
  server_pids+=($!)
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/$1.out")
    [[ -n $port ]] && return 0
    sleep 0.05
  done
  cat "$work/$1.out"
  echo "FAIL: kelvaro-server does not start"
  exit 1
}
start_server server
game_port=$port
start_server second
second_port=$port

read -r tls_port http_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=game.example.org \
  -keyout "$work/key.pem" -out "$work/cert.pem" > /dev/null 2>&1 || { echo "FAIL: openssl req"; exit 1; }

# The shipped site with this test's addresses, certificate and folder.
sed -e "s|127\.0\.0\.1:8408|127.0.0.1:$game_port|" -e "s|127\.0\.0\.1:8409|127.0.0.1:$second_port|" -e '/listen \[::\]/d' \
    -e "s|listen 443 ssl|listen 127.0.0.1:$tls_port ssl|" -e "s|listen 80;|listen 127.0.0.1:$http_port;|" \
    -e "s|/etc/letsencrypt/live/[^/]*/fullchain.pem|$work/cert.pem|" \
    -e "s|/etc/letsencrypt/live/[^/]*/privkey.pem|$work/key.pem|" \
    -e "s|root /usr/share/kelvaro-web;|root $(realpath "$site");|" \
    "$source/deploy/nginx-kelvaro.conf" > "$work/nginx/kelvaro.conf"
cmp -s "$source/deploy/nginx-kelvaro.conf" "$work/nginx/kelvaro.conf" && fail "nothing of the site was changed"
# Around it, what Debian's /etc/nginx/nginx.conf gives a site in conf.d: its modules and mime types.
cat > "$work/nginx/nginx.conf" <<EOF
include /etc/nginx/modules-enabled/*.conf;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events {}
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log $work/nginx/logs/access.log;
    client_body_temp_path $work/nginx/temp/body;
    proxy_temp_path $work/nginx/temp/proxy;
    fastcgi_temp_path $work/nginx/temp/fastcgi;
    uwsgi_temp_path $work/nginx/temp/uwsgi;
    scgi_temp_path $work/nginx/temp/scgi;
    gzip on;
    include $work/nginx/kelvaro.conf;
}
EOF
(($(id -u) == 0)) && sed -i "1i user $(id -un) $(id -gn);" "$work/nginx/nginx.conf"
"$nginx_bin" -t -p "$work/nginx" -c "$work/nginx/nginx.conf" > "$work/nginx-t.out" 2>&1 ||
  { cat "$work/nginx-t.out"; echo "FAIL: nginx -t"; exit 1; }
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' > "$work/nginx.out" 2>&1 &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$http_port/" && break; sleep 0.05; done

base=https://game.example.org:$tls_port
ask() { curl -sk --max-time 5 --resolve "game.example.org:$tls_port:127.0.0.1" "$@"; }
# The header lines of one answer, lower-case, without carriage returns.
headers() { ask -o /dev/null -D - "$@" | tr -d '\r' | tr 'A-Z' 'a-z' | sed 's/[[:space:]]*$//'; }
has() { grep -qxF -- "$2" <<< "$1" || fail "$3: no '$2' in: $(tr '\n' ' ' <<< "$1")"; }

plain=$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "http://127.0.0.1:$http_port/x")
[[ $plain == "301 https://127.0.0.1/x" ]] || fail "plain HTTP is not sent on to HTTPS: $plain"

page=$(headers -H 'Accept-Encoding: br, gzip' "$base/")
has "$page" "http/2 200" "the page"
has "$page" "content-type: text/html" "the page"
has "$page" "cache-control: no-cache" "the page"
has "$page" "content-encoding: br" "the page"
ask "$base/" | grep -q '<canvas' || fail "/ is not the game's page"

wasm=$(cd "$site" && ls kelvaro.*.wasm | head -1)
data=$(cd "$site" && ls *.data | head -1)
hashed=$(headers -H 'Accept-Encoding: gzip' "$base/$wasm")
has "$hashed" "content-type: application/wasm" "$wasm"
has "$hashed" "cache-control: public, max-age=31536000, immutable" "$wasm"
has "$hashed" "content-encoding: gzip" "$wasm"
etag=$(sed -n 's/^etag: //p' <<< "$hashed")
[[ -n $etag ]] || fail "$wasm has no ETag"
again=$(ask -o /dev/null -w '%{http_code}' -H 'Accept-Encoding: gzip' -H "If-None-Match: $etag" "$base/$wasm")
[[ $again == 304 ]] || fail "$wasm with its ETag answered $again"
for f in sw.js manifest.webmanifest; do
  has "$(headers "$base/$f")" "cache-control: no-cache" "$f"
done
has "$(headers "$base/manifest.webmanifest")" "content-type: application/manifest+json" "the manifest"
range=$(ask -o "$work/range" -w '%{http_code}' -H 'Range: bytes=100-199' "$base/$data")
[[ $range == 206 && $(stat -c %s "$work/range") == 100 ]] || fail "a range of $data answered $range"
cmp -s "$work/range" <(tail -c +101 "$site/$data" | head -c 100) || fail "the range of $data holds other bytes"
# Other methods on the page's files: 405 with the two it takes.
for case in "POST /" "OPTIONS /$wasm" "PUT /sw.js" "DELETE /manifest.webmanifest"; do
  read -r method path <<< "$case"
  got=$(headers -X "$method" "$base$path")
  has "$got" "http/2 405" "$method $path"
  has "$got" "allow: get, head" "$method $path"
done
has "$(headers "$base/")" "http/2 200" "GET /"
grep -q '^allow:' <<< "$(headers "$base/")$(headers "$base/time.php")" && fail "Allow on a GET"
for dot in /.env /.git/config /.hidden /index.html.br "/$wasm.gz"; do
  [[ $(ask -o /dev/null -w '%{http_code}' "$base$dot") == 404 ]] || fail "$dot is served"
done

# The game's requests reach the server; /metrics only from loopback (this test is loopback).
time_body=$(ask "$base/time.php")
[[ $time_body =~ ^[0-9]{10}$ ]] || fail "time.php through nginx answered '$time_body'"
cat "$work/server.out" "$work/second.out" | grep -q "GET /time.php 200" || fail "time.php did not reach kelvaro-server"

# The security headers on the page, a hashed file, a game reply and a 404 (of the server's, and of
# nginx's own for a dotfile), each once, from nginx and from the server itself; Cache-Control as each
# kind of answer has it; no version in nginx's Server header.
policy=$(sed -n 's/^ *add_header Content-Security-Policy "\(.*\)" always;$/\1/p' "$source/deploy/nginx-kelvaro.conf")
[[ $policy == *"frame-ancestors 'none'"* ]] || fail "no Content-Security-Policy in the site: '$policy'"
secure_headers=("content-security-policy: ${policy,,}" "x-content-type-options: nosniff" "x-frame-options: deny"
                "referrer-policy: no-referrer" "cross-origin-opener-policy: same-origin"
                "cross-origin-resource-policy: same-origin")
check_headers() {
  local what=$1 got=$2 cache=$3 h
  for h in "${secure_headers[@]}" "cache-control: $cache"; do
    [[ $(grep -cxF -- "$h" <<< "$got") == 1 ]] || fail "$what: not once '$h' in: $(tr '\n' ' ' <<< "$got")"
  done
}
direct() { curl -s --max-time 5 -o /dev/null -D - "$@" | tr -d '\r' | tr 'A-Z' 'a-z' | sed 's/[[:space:]]*$//'; }
for case in "/|no-cache|200" "/$wasm|public, max-age=31536000, immutable|200" "/time.php|no-store|200" \
            "/missing.js|no-store|404" "/.env|no-store|404"; do
  IFS='|' read -r path cache status <<< "$case"
  got=$(headers "$base$path")
  has "$got" "http/2 $status" "$path through nginx"
  check_headers "$path through nginx" "$got" "$cache"
  has "$got" "strict-transport-security: max-age=31536000" "$path through nginx"
  has "$got" "server: nginx" "$path through nginx"
  [[ $path == /.env ]] && continue
  # The server itself, with no HSTS over plain HTTP.
  got=$(direct -H 'Accept-Encoding: br' "http://127.0.0.1:$game_port$path")
  has "$got" "http/1.1 $status $([[ $status == 200 ]] && echo ok || echo 'not found')" "$path from the server"
  check_headers "$path from the server" "$got" "$cache"
  grep -q '^strict-transport-security' <<< "$got" && fail "$path from the server over plain HTTP has HSTS"
done

# Each server's figures by its own path, only from loopback's 127.0.0.1; /metrics alone is no one's.
# newupdate.php goes straight to the first server five times and to the second never: each scrape shows
# its own count.
for i in 1 2 3 4 5; do curl -fsS -o /dev/null "http://127.0.0.1:$game_port/newupdate.php?dvice=160000000000000$i"; done
for round in 1 2 3 4; do
  for case in "8408|5" "8409|0"; do
    IFS='|' read -r which count <<< "$case"
    figures=$(ask "$base/metrics/$which")
    grep -qE "^kelvaro_requests_total\{route=\"newupdate.php\"\} $count\$" <<< "$figures" ||
      fail "/metrics/$which, scrape $round: $(grep newupdate <<< "$figures" | head -3)"
  done
done
[[ $(ask -o /dev/null -w '%{http_code}' "$base/metrics") == 404 ]] || fail "/metrics alone is answered"
outside=$(curl -sk --max-time 5 --interface 127.0.0.2 --resolve "game.example.org:$tls_port:127.0.0.1" \
  -o /dev/null -w '%{http_code}' "$base/metrics/8408")
[[ $outside == 403 ]] || fail "/metrics/8408 from 127.0.0.2 answered $outside"

# Sixty files of the page at once are all answered; sixty game requests at once pass the burst of 40.
urls=()
for _ in $(seq 60); do urls+=(-o /dev/null "$base/$wasm"); done
statuses=$(ask -w '%{http_code}\n' "${urls[@]}" | sort | uniq -c | tr -s ' ')
[[ $statuses == " 60 200" ]] || fail "the page's files were limited: $statuses"
urls=()
for _ in $(seq 60); do urls+=(-o /dev/null "$base/time.php"); done
statuses=$(ask -w '%{http_code}\n' "${urls[@]}")
grep -qx 429 <<< "$statuses" || fail "sixty game requests at once were not limited"

grep -E '\[(emerg|alert|crit)\]' "$work/nginx/logs/error.log" && fail "nginx's error log"
if ((failures)); then echo "$failures failures"; exit 1; fi
echo "nginx-kelvaro.conf serves the page with its cache lifetimes and passes the game to kelvaro-server"
