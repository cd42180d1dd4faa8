#!/usr/bin/env bash
# The longest stall of the program's event loop while the development environment is frozen: zt-sim
# and the program with the sample system in tuning mode (status polls running), a D-Bus call to the
# program every 100 ms (GetSystemInfo, answered on the GUI thread), zt-sim stopped with SIGSTOP for a
# while and resumed. Prints the longest answer time before, during and after the freeze, and whether
# tuning came back by itself.
#
#   dbus-run-session -- bench/freeze_stall.sh [build dir] [freeze seconds, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
freeze=${2:-20}
bin=$build/bin
name=org.zenthra.ZenthraDesigner_26
path=/org/zenthra/ZenthraDesigner_26
iface=org.zenthra.IZenthraDesigner_26
work=$(mktemp -d)
trap 'kill -CONT $sim 2>/dev/null; kill $app $sim 2>/dev/null; rm -rf "$work"' EXIT

# The platform scripts/run starts a new user on, unless one has been chosen before.
if ! grep -qi '^\[CurrentSession\]' "$bin/Zenthra.ini" 2>/dev/null; then
  printf '[CurrentSession]\r\nSession=Koral Evaluation Board=Designer/Platforms/KoralEval/KoralEval.xml\r\n' >>"$bin/Zenthra.ini"
fi
export ZT_SIM_SPI_SOCKET=$work/spi.sock
"$bin/zt-sim" --meter-signal --spi-socket "$ZT_SIM_SPI_SOCKET" >"$work/sim.log" 2>&1 &
sim=$!
QT_QPA_PLATFORM=offscreen "$bin/Zenthra" "$bin/Designer/Systems/SampleSystem/SampleSystem.zts" >"$work/app.log" 2>&1 &
app=$!
for _ in $(seq 100); do
  busctl --user status "$name" >/dev/null 2>&1 && break
  sleep 0.1
done
call() { busctl --user --timeout=120 call -- "$name" "$path" "$iface" "$@"; }
echo "tool mode 3: $(call SetToolMode n 3)"
sleep 2

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# One call every 100 ms; each line: the time it was sent and how long the answer took (ms).
(
  while :; do
    t0=$(now_ms)
    call GetSystemInfo >/dev/null 2>&1 || true
    t1=$(now_ms)
    echo "$t0 $((t1 - t0))"
    left=$((100 - (t1 - t0)))
    [ $left -gt 0 ] && sleep "0.$(printf '%03d' $left)"
  done
) >"$work/latency" &
probe=$!
sleep 3
freeze_at=$(now_ms)
kill -STOP $sim
sleep "$freeze"
kill -CONT $sim
thaw_at=$(now_ms)
sleep 8
kill $probe 2>/dev/null || true
wait $probe 2>/dev/null || true

# A call is counted with the freeze when its answer was still awaited once the freeze began.
awk -v f="$freeze_at" -v t="$thaw_at" '
  { e = $1 + $2; if (e < f) { if ($2 > b) b = $2 } else if ($1 < t) { if ($2 > d) d = $2; n++ } else { if ($2 > a) a = $2 } }
  END { printf "longest answer (ms): before %d, during the %d s freeze %d (%d calls), after %d\n", b, (t - f) / 1000, d, n, a }' "$work/latency"
sort -k2 -n -r "$work/latency" | head -3 | awk -v f="$freeze_at" '{ printf "  a call sent %+d ms after the freeze began waited %d ms\n", $1 - f, $2 }'
echo "tuning after the freeze (GetSystemInfo tool mode, then a variable read):"
call GetSystemInfo
call GetModuleInfoByIndex i 0 || true
grep -i "tuning link" "$work/app.log" || true
