#!/usr/bin/env bash
# "v" to the first frame of the other view against the switch called directly, in the program
# with a plan of 2,000 pieces, under a virtual display.
# Usage: bench/app/run-view-switch.sh [BUILDDIR] [ROUNDS]  (needs `make ui` and the native build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
app="${1:-$here/../../build}/shell/kolmo_app_test"
[ -x "$app" ] || app="$here/../../build/shell/kolmo_app_test"
exec xvfb-run -a -s "-screen 0 1600x1000x24" node "$here/view-switch.bench.mjs" "$app" "${2:-12}"
