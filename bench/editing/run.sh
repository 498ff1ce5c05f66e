#!/usr/bin/env bash
# The editing benchmarks in Chromium: typing into a text box on the plan.
# Usage: bench/editing/run.sh [samples]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."
node "$here/text-box.bench.mjs" "${1:-40}"
