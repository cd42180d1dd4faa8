#!/usr/bin/env bash
# Runs the %!test blocks of one Octave test file in octave-cli under a private session bus, on
# which the automation object is started by D-Bus activation on its first call.
#   run_octave_test.sh NAME MEX_DIR TEST_DIR PROGRAM [ARGS...]
# PROGRAM with ARGS is the activation file's Exec line. The tests find their scratch folder (the
# bus's own files, the stand-in's records) in ZT_TEST_WORK.
set -euo pipefail
name=$1 mexdir=$2 testdir=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

exec_line=""
for a in "$@"; do exec_line+=" '$a'"; done
export XDG_DATA_HOME=$work/share ZT_TEST_WORK=$work
mkdir -p "$XDG_DATA_HOME/dbus-1/services"
cat > "$XDG_DATA_HOME/dbus-1/services/org.zenthra.ZenthraDesigner_26.service" <<SERVICE
[D-BUS Service]
Name=org.zenthra.ZenthraDesigner_26
Exec=${exec_line# }
SERVICE

dbus-run-session -- octave-cli --norc --no-history --quiet --eval "
  addpath('$mexdir'); addpath('$testdir');
  [passed, total] = test('$name', 'normal', stdout);
  printf('%d of %d tests passed\n', passed, total);
  exit(double(total == 0 || passed ~= total));"
