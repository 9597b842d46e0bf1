#!/usr/bin/env bash
# The update check on Windows fetches its document over TLS through the system's own web
# stack (JUCE's WinINet streams), which trusts only authorities in the Windows certificate
# store. A server of this test's own (openssl s_server on 127.0.0.1, certificate from a test
# authority) is refused until the authority is added to the Wine prefix's trusted roots, and
# then answers with a newer version.
#
# usage: update-tls-check.sh UPDATE_CHECK TRUST_CA
set -u
set -o pipefail
[ $# -eq 2 ] || { echo "usage: $0 UPDATE_CHECK TRUST_CA" >&2; exit 2; }
UPDATE_CHECK=$1 TRUST_CA=$2
source "$(dirname "$0")/common.sh"
needWine
WORK=$(mktemp -d)
server=
stop() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$WORK"
}
trap stop EXIT
cd "$WORK" || exit 2

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=VELMIK update test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
# The address as an IP address and as a name: Wine's certificate check compares names only.
printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
    -extfile server.ext 2>/dev/null
openssl x509 -in ca.pem -outform der -out ca.der
check "a test authority and a server certificate for 127.0.0.1" test -s server.pem -a -s ca.der

# The whole response, with its length, as a web server sends it (s_server -HTTP serves files
# as they are): Wine's WinINet never sees the end of a body that only the connection's close ends.
mkdir www
body='{"schema": 2, "tape": {"free": {"version": "9.9.9", "url": "https://garvo-audio.github.io/velmik/", "notes": "over TLS"}}}'
printf 'HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' ${#body} "$body" >www/latest.json
(cd www && exec openssl s_server -accept 127.0.0.1:0 -cert ../server.pem -key ../server.key -HTTP >../server.log 2>&1) &
server=$!
port=
for ((tries = 0; tries < 300; tries++)); do # the server says its port within 30 s
    port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9]*\)$/\1/p' server.log)
    [ -z "$port" ] || break
    sleep 0.1
done
check "the server listens on 127.0.0.1:$port" test -n "$port"
address="https://127.0.0.1:$port/latest.json"
check "the server answers with the document" bash -c 'curl -sf --cacert ca.pem "$1" | grep -q 9.9.9' _ "$address"

before=$(wine "$UPDATE_CHECK" "$address" | tr -d '\r')
echo "untrusted: $before"
check "a certificate from an authority Windows does not trust: no update" test "$before" = "no newer version"

wine "$TRUST_CA" "$(winpath ca.der)"
check "the test authority is added to the trusted roots" test $? -eq 0
after=$(wine "$UPDATE_CHECK" "$address" | tr -d '\r')
echo "trusted: $after"
check "trusted: the update document is read" grep -qx "newer version 9.9.9 at https://garvo-audio.github.io/velmik/" <<<"$after"
check "with its notes" grep -qx "notes: over TLS" <<<"$after"
finish
