#!/usr/bin/env bash
# scripts/run stops every process it started on the way out, whichever of them already ended:
# its own stopping code, from "started=()" to its EXIT trap, runs in a shell under the script's
# options with one process that has ended and one that still runs.
#   run_script_stop_check.sh <scripts/run>
set -uo pipefail
run="$1"
block="$(sed -n '/^started=()$/,/^trap stop_started EXIT$/p' "$run")"
if [ -z "$block" ] || ! grep -q '^trap stop_started EXIT$' <<<"$block"; then
  echo "FAIL: no stopping code found in $run"
  exit 1
fi
pid_file="$(mktemp)"
trap 'rm -f "$pid_file"' EXIT
bash -c "set -euo pipefail
$block
sleep 0 & started+=(\$!)
sleep 300 & started+=(\$!)
echo \$! > '$pid_file'
wait \"\${started[0]}\" || true"
long="$(cat "$pid_file")"
# A stopped child of an ended shell may linger unreaped: ended or a zombie is stopped. A busy
# machine may take its time to run the signal's end: the wait is bounded as the suite's waits are.
deadline=$((SECONDS + 20))
while :; do
  state="$(ps -o stat= -p "$long" 2>/dev/null | tr -d ' ')"
  if [ -z "$state" ] || [[ "$state" == Z* ]]; then
    echo "stopped: every process"
    exit 0
  fi
  [ "$SECONDS" -lt "$deadline" ] || break
  sleep 0.1
done
echo "FAIL: the second process still ran after the script ended: $(ps -o pid=,stat=,args= -p "$long" 2>/dev/null)"
kill "$long" 2>/dev/null
exit 1
