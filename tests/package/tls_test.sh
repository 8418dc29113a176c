#!/usr/bin/env bash
# kelvaro-server's HTTPS as Debian's testssl.sh sees it: TLS 1.2 and 1.3 only, the server's cipher order,
# forward secrecy for every suite it offers and no CBC suite; over HTTPS its replies carry HSTS.
# usage: tls_test.sh SERVER SOURCE_DIR WORK_DIR
set -u
server=$1 source=$2 work=$3

skip() { echo "SKIPPED: $*"; exit 77; }
testssl=$(command -v testssl || command -v testssl.sh)
[[ -n $testssl ]] || skip "testssl.sh is not installed (scripts/install-deps installs it)"
for tool in openssl curl python3; do command -v "$tool" > /dev/null || skip "$tool is missing"; done

rm -rf "$work"
mkdir -p "$work"
server_pid=""
trap '[[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" > /dev/null 2>&1 || { echo "FAIL: openssl req"; exit 1; }
"$server" --port 0 --settings "$source/config/server.ini" --db "$work/server.db" --web off --access-log off \
  --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" > "$work/server.out" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out")
  [[ -n $port ]] && break
  sleep 0.05
done
[[ -n $port ]] || { cat "$work/server.out"; echo "FAIL: kelvaro-server does not start"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

hsts=$(curl -sk --max-time 5 -o /dev/null -D - "https://127.0.0.1:$port/time.php" | tr -d '\r' |
       grep -i '^strict-transport-security:')
[[ ${hsts,,} == "strict-transport-security: max-age=31536000" ]] || fail "no HSTS over HTTPS: '$hsts'"

# Protocols, forward secrecy, the server's preferences and every suite of each protocol.
"$testssl" --quiet --color 0 --warnings off -p -f -P -E --jsonfile "$work/testssl.json" \
  "https://127.0.0.1:$port/" > "$work/testssl.txt" 2>&1
[[ -s $work/testssl.json ]] || { cat "$work/testssl.txt"; echo "FAIL: testssl.sh wrote no findings"; exit 1; }
python3 - "$work/testssl.json" <<'PY' || { cat "$work/testssl.txt"; fail "testssl.sh's findings"; }
import json, sys
findings = {f["id"]: f["finding"] for f in json.load(open(sys.argv[1]))}
problems = []
for old in ("SSLv2", "SSLv3", "TLS1", "TLS1_1"):
    if not findings.get(old, "").startswith("not offered"):
        problems.append(f"{old}: {findings.get(old)}")
for new in ("TLS1_2", "TLS1_3"):
    if not findings.get(new, "").startswith("offered"):
        problems.append(f"{new}: {findings.get(new)}")
if findings.get("cipher_order") != "server":
    problems.append(f"no server cipher order: {findings.get('cipher_order')}")
forward_secret = set(findings.get("PFS_ciphers", "").split())
offered = [v.split() for k, v in findings.items() if k.startswith("cipher-tls")]
if len(offered) < 4:
    problems.append(f"only {len(offered)} suites seen")
for fields in offered:
    # "TLS 1.2  xc02f  ECDHE-RSA-AES128-GCM-SHA256  ECDH 384  AESGCM  128  TLS_ECDHE_RSA_WITH_..."
    name, exchange, encryption, iana = fields[3], fields[4], fields[6], fields[-1]
    if name not in forward_secret or exchange != "ECDH":
        problems.append(f"{name} without forward secrecy ({exchange})")
    if "CBC" in iana or encryption not in ("AESGCM", "ChaCha20", "AESCCM"):
        problems.append(f"{name}: {encryption}, not an AEAD suite")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY

if ((failures)); then echo "$failures failures"; exit 1; fi
sed -n '/Has server cipher order/,/^$/p' "$work/testssl.txt"
echo "testssl.sh: TLS 1.2 and 1.3, the server's order, forward secrecy and AEAD for every suite"
