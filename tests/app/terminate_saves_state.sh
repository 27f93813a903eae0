#!/usr/bin/env bash
# SIGTERM (a logout, kill) must end q5panel like its close button: exit status 0 and the state
# file written, mode 0600. Usage: terminate_saves_state.sh <q5panel>
set -u
panel=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export Q5PANEL_STATE_DIR=$dir QT_QPA_PLATFORM=offscreen
"$panel" >"$dir/out.txt" 2>&1 &
pid=$!

# Ready once the program catches SIGTERM (bit 15 of SigCgt), waited for with a bound.
ready=0
for _ in $(seq 1 200); do
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || break
    if [ -n "$mask" ] && (( (16#$mask >> 14) & 1 )); then ready=1; break; fi
    sleep 0.05
done
[ "$ready" = 1 ] || { echo "q5panel never installed its SIGTERM handler"; cat "$dir/out.txt"; exit 1; }

kill -TERM "$pid"
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; echo "q5panel did not end on SIGTERM"; exit 1; fi
wait "$pid"; status=$?
[ "$status" = 0 ] || { echo "exit status $status"; cat "$dir/out.txt"; exit 1; }
file="$dir/CfgDat.dat"
[ -f "$file" ] || { echo "no state file written"; exit 1; }
[ "$(stat -c %s "$file")" = 6748 ] || { echo "state file has the wrong size"; exit 1; }
[ "$(stat -c %a "$file")" = 600 ] || { echo "state file mode is $(stat -c %a "$file")"; exit 1; }
echo "q5panel ended on SIGTERM and saved its state"
