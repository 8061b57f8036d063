#!/usr/bin/env bash
# scripts/run started while a demo runs: refused before it touches the running demo's files (its
# TEF library above all, which the running service has mapped), and `scripts/run --help` starts
# nothing; the first demo then takes a payment. The printed token sends callbacks to the demo back
# end's port, whichever it is.
#
#   run_twice_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1 source=$2
work="$(mktemp -d)"
first=""
cleanup() {
  # It stops its two programs on SIGTERM.
  if [ -n "$first" ]; then
    kill -TERM "$first" 2>/dev/null
    wait "$first" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  [ -f "$work/first.log" ] && sed 's/^/first: /' "$work/first.log" >&2
  exit 1
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

port="$(free_port)" back_end_port="$(free_port)"
run() { (cd "$source" && exec env RUN_DIR="$work/run" BUILD_DIR="$build" "$@"); }
# scripts/run is the background job itself (exec), so that the signal reaches it.
(cd "$source" && exec env RUN_DIR="$work/run" BUILD_DIR="$build" PORT="$port" \
  BACK_END_PORT="$back_end_port" scripts/run >"$work/first.log" 2>&1) &
first=$!
for _ in $(seq 600); do
  listening "$port" && listening "$back_end_port" && break
  kill -0 "$first" 2>/dev/null || fail "the first demo ended"
  sleep 0.2
done
listening "$port" && listening "$back_end_port" || fail "the first demo does not listen"
library="$work/run/dll/CliSiTef32I.dll"
before="$(stat -c '%i %Y %s' "$library")"

second_status=0
run env PORT="$(free_port)" BACK_END_PORT="$(free_port)" scripts/run >"$work/second.log" 2>&1 ||
  second_status=$?
[ "$second_status" = 1 ] || fail "the second demo was not refused ($second_status): $(cat "$work/second.log")"
grep -q "a demo already runs in $work/run" "$work/second.log" ||
  fail "the refusal does not say why: $(cat "$work/second.log")"
help="$(run scripts/run --help)" || fail "--help failed"
grep -q "^Builds and starts the whole demo" <<<"$help" || fail "--help: $help"
[ "$(stat -c '%i %Y %s' "$library")" = "$before" ] || fail "the running demo's library was touched"

# The printed token: its claims name the demo back end's port.
token="$(sed -n 's/^A session token for \/session\/start: //p' "$work/first.log")"
callback="$(python3 -c 'import base64, json, sys
claims = sys.argv[1].split(".")[1]
print(json.loads(base64.urlsafe_b64decode(claims + "=" * (-len(claims) % 4)))["callback_url"])' \
  "$token")" || fail "the printed token: $token"
[ "$callback" = "https://localhost:$back_end_port/" ] || fail "the token's callback_url: $callback"

smoke=(python3 "$source/tests/windows/service_smoke.py" "$port")
session="$("${smoke[@]}" session)" || fail "session: $session"
session="$(sed -n 's/.*"session_uuid": "\([^"]*\)".*/\1/p' <<<"$session")"
payment="$("${smoke[@]}" pay "$session")" || fail "payment: $payment"
grep -q '"type": "receipt"' <<<"$payment" || fail "no receipt: $payment"
kill -0 "$first" 2>/dev/null || fail "the first demo ended"
kill -TERM "$first"
wait "$first" || true
first=""
! listening "$port" && ! listening "$back_end_port" || fail "the first demo was not stopped"
echo "a second scripts/run refused, --help started nothing, the first demo took a payment"
