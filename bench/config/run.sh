#!/usr/bin/env bash
# The configuration library's benchmarks (decode, lookup, capability checks).
exec bash "$(cd "$(dirname "$0")/../.." && pwd)/config/bench/run.sh" "$@"
