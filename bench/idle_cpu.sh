#!/usr/bin/env bash
# TARVO's processor use and wake-ups on a static page: the demo's programs (controller simulator without
# animation, TARVO in run mode 1 and the Meridan it starts) run in a temporary folder on ports of their own; once
# the demo page shows, TARVO's user and system time and each thread's wake-ups are read from /proc over a window
# (default 60 s). It prints the process's share of one core, then one line per thread (the main thread, the
# server link's receive thread "TTCPthread" and every other that used any time or woke): its name, its share of a
# core, how often a second it went to sleep and was woken again (voluntary switches) and how often the scheduler
# took the processor from it (involuntary), with the load average before and after. The wake-ups do not depend
# on how busy the machine is; the per cents do.
# Usage: bench/idle_cpu.sh [SECONDS]   (TARVO_BUILD_DIR: the build folder, default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin="${TARVO_BUILD_DIR:-$here/build}/bin"
seconds="${1:-60}"
work=$(mktemp -d)
export TARVO_REGISTRY_DIR="$work/registry" TARVO_SYSTEM_DIR="$work/system" TARVO_PROGRAM_DIR="$work/program"
export TARVO_DRIVE_C="$work/drive_c" TARVO_DOCUMENTS="$work/documents"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"

"$bin/make_demo_project" >/dev/null
mkfifo "$work/simulator.in"
sleep infinity > "$work/simulator.in" &
holder=$!
"$bin/plcsim" --station 1 < "$work/simulator.in" > "$work/simulator.out" 2>&1 &
simulator=$!
tarvo=""
cleanup() {
  [ -n "$tarvo" ] && kill "$tarvo" 2>/dev/null && wait "$tarvo" 2>/dev/null
  for pid in $(pgrep -f "^$bin/Meridan" || true); do
    if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "TARVO_REGISTRY_DIR=$TARVO_REGISTRY_DIR"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  kill "$simulator" "$holder" 2>/dev/null || true
  wait "$simulator" "$holder" 2>/dev/null || true
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do grep -q '^PTY ' "$work/simulator.out" 2>/dev/null && break; sleep 0.1; done
pty=$(awk '/^PTY /{print $2; exit}' "$work/simulator.out")
ports=($("$bin/free_ports" 2))
mkdir -p "$TARVO_REGISTRY_DIR/HKLM/Software/OPNVXr"
printf '[General]\nCOM1=%s\n' "$pty" > "$TARVO_REGISTRY_DIR/HKLM/Software/OPNVXr/SerialPorts.ini"
printf '[General]\nFlag=1\nLinkServerPort=%s\nFileServerPort=%s\n' "${ports[0]}" "${ports[1]}" \
  > "$TARVO_REGISTRY_DIR/HKLM/Software/OPNVXr.ini"

# The page is drawn offscreen: the same painting as on a display, without one.
QT_QPA_PLATFORM=offscreen "$bin/TARVO" > "$work/tarvo.log" 2>&1 &
tarvo=$!
sleep 10   # start, Meridan, transfer, first page

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# One line per thread: "tid ticks voluntary involuntary name".
thread_ticks() {
  for task in /proc/"$1"/task/*; do
    {
      tid=${task##*/}
      stat=$(cat "$task/stat") || continue
      name=$(cat "$task/comm") || continue
      rest=${stat##*) }
      used=$(awk '{print $12 + $13}' <<<"$rest")
      voluntary=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")
      involuntary=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task/status")
      echo "$tid $used $voluntary $involuntary ${name// /_}"
    } 2>/dev/null || true
  done
}
hz=$(getconf CLK_TCK)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
before=$(ticks "$tarvo")
threads_before=$(thread_ticks "$tarvo")
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks "$tarvo")
threads_after=$(thread_ticks "$tarvo")
end=$(date +%s.%N)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" -v lb="$load_before" -v la="$load_after" \
  'BEGIN { printf "TARVO on a static page: %.2f %% of one core over %.1f s (load average %s before, %s after)\n",
           100 * t / hz / (e - s), e - s, lb, la }'
# Where it goes: the main thread (its id is the process id) and every other thread that used time or woke.
awk -v main="$tarvo" -v hz="$hz" -v s="$start" -v e="$end" '
  NR == FNR { used[$1] = $2; vol[$1] = $3; invol[$1] = $4; next }
  !($1 in used) { next }
  { d = e - s; u = $2 - used[$1]; v = $3 - vol[$1]; i = $4 - invol[$1]
    if (u > 0 || v > 0 || $1 == main)
      printf "  %-16s %7s%s: %5.2f %% of a core, %6.1f wake-ups/s, %5.1f preempted/s\n",
             $5, $1, $1 == main ? " (main)" : "", 100 * u / hz / d, v / d, i / d }' \
  <(echo "$threads_before") <(echo "$threads_after")
