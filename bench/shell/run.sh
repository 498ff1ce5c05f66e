#!/usr/bin/env bash
# Host benchmarks, under a virtual display and a private session bus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The test executable: the program with its test hooks (test pages, the report command) allowed.
app="${1:-$here/../../build}/shell/kolmo_app_test"
[ -x "$app" ] || app="$here/../../build/shell/kolmo_app_test"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$here/run.mjs" "$app"
