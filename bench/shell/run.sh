#!/usr/bin/env bash
# Host benchmarks, under a virtual display and a private session bus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
app="${1:-$here/../../build}/shell/kolmo_app"
[ -x "$app" ] || app="$here/../../build/shell/kolmo_app"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$here/run.mjs" "$app"
