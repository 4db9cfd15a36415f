#!/usr/bin/env bash
# The solver benchmark: othello-solve on the two forum endgame sets (those of
# tests/data, or of the directory given), each in a fresh process, one thread. Prints the per-position rows, the totals and the
# node-count signature of each set; a signature changes only when the search
# does. The ES ordering tables are found along the pattern path (./Database from
# here), and they take part in the signatures: say which tables were measured.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
data="$(cd "${1:-tests/data}" && pwd)"
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$build_jobs" --target othello-solve >/dev/null
status=0
for set in fforum-1-19 fforum-20-39; do
  echo "== $set"
  ./build/othello-solve "$data/$set.obf" || status=1
done
exit $status
