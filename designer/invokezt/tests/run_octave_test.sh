#!/usr/bin/env bash
# Runs the %!test blocks of one Octave test file in octave-cli under a private session bus, on which
# the automation object is started by D-Bus activation on its first call.
#   run_octave_test.sh NAME MEX_DIR TEST_DIR --stub STUB XML   the automation stand-in
#   run_octave_test.sh NAME MEX_DIR TEST_DIR --program BIN_DIR  the program Zenthra, offscreen
# For the program the scratch folder holds an installation of its own: the built program linked in,
# its settings file naming a copy of the KORAL sample platform as the session (start-up mode 2, the
# sample module folder), and copies of the sample system. The tests find:
#   ZT_TEST_WORK  the scratch folder (the stand-in's records)
#   ZT_BIN_DIR    the build's bin folder (zt-sim, the sample platforms)
#   ZT_PROGRAM, ZT_KORAL, ZT_SYSTEMS  the installed program, the session's platform, the systems' folder
set -euo pipefail
name=$1 mexdir=$2 testdir=$3 mode=$4
shift 4
work=$(mktemp -d)
# A program may still be writing its settings as it ends after the bus.
trap 'for i in $(seq 50); do rm -rf "$work" 2>/dev/null && break; sleep 0.1; done' EXIT

# The bus, the program and Qt keep everything they write inside the scratch folder.
mkdir -p "$work/data/dbus-1/services" "$work/config" "$work/home" "$work/run"
chmod 700 "$work/run"
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work/home
export QT_QPA_PLATFORM=offscreen ZT_TEST_WORK=$work

case $mode in
--stub)
  exec_line="'$1' --xml '$2'"
  ;;
--program)
  bin=$(cd "$1" && pwd)
  mkdir -p "$work/inst" "$work/systems" "$work/platforms/KoralEval1"
  ln "$bin/Zenthra" "$work/inst/Zenthra" 2>/dev/null || cp "$bin/Zenthra" "$work/inst/Zenthra"
  ln -s "$bin/Designer" "$work/inst/Designer"
  cp "$bin"/Designer/Systems/SampleSystem/* "$work/systems/"
  cp "$bin/Designer/Platforms/KoralEval/KoralEval.xml" "$work/platforms/KoralEval1/"
  export ZT_BIN_DIR=$bin ZT_PROGRAM=$work/inst/Zenthra ZT_SYSTEMS=$work/systems
  export ZT_KORAL=$work/platforms/KoralEval1/KoralEval.xml
  printf '[CurrentSession]\r\nSession=Koral Evaluation Board=%s\r\n[Settings]\r\nStartupMode=2\r\n[ModulePaths]\r\nItems=Designer/Modules;\r\n' \
    "$ZT_KORAL" > "$work/inst/Zenthra.ini"
  exec_line="'$ZT_PROGRAM' -Embedding"
  ;;
*)
  echo "run_octave_test.sh: --stub or --program expected" >&2
  exit 2
  ;;
esac
cat > "$XDG_DATA_HOME/dbus-1/services/org.zenthra.ZenthraDesigner_26.service" <<SERVICE
[D-BUS Service]
Name=org.zenthra.ZenthraDesigner_26
Exec=$exec_line
SERVICE

# In a process group of its own: whatever the bus started and left behind (a program still lingering
# for clients when the bus ended, a simulator) is ended with it and holds no output open.
# A MEX file built with the sanitizers needs their runtimes in Octave from the start (octave_env in
# CMakeLists.txt); Octave's own allocations are not ours to judge, so leaks are not looked for there.
octave=(octave-cli)
[ -n "${ZT_OCTAVE_PRELOAD:-}" ] &&
  octave=(env "LD_PRELOAD=$ZT_OCTAVE_PRELOAD" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" octave-cli)
setsid dbus-run-session -- "${octave[@]}" --norc --no-history --quiet --eval "
  crash_dumps_octave_core(false);
  addpath('$mexdir'); addpath('$testdir');
  [passed, total] = test('$name', 'normal', stdout);
  printf('%d of %d tests passed\n', passed, total);
  exit(double(total == 0 || passed ~= total));" &
group=$!
status=0
wait $group || status=$?
kill -TERM -- -$group 2>/dev/null || true
exit $status
