#!/usr/bin/env bash
# Usage: scripts/bench-solver.sh [DIR]
# The solver benchmark: othello-solve on the two forum endgame sets
# (fforum-1-19.obf and fforum-20-39.obf of tests/data, or of DIR), each in a
# fresh process, one thread. Prints the per-position rows, the totals and the
# node-count signature of each set; a signature changes only when the search
# does. The ES ordering tables are found along the pattern path (./Database from
# here), and they take part in the signatures: say which tables were measured.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 1 -- "$@"
data=${args[0]:-tests/data}
sets=(fforum-1-19 fforum-20-39)
for set in "${sets[@]}"; do
  [[ -f $data/$set.obf ]] || args_refuse "no $set.obf in $data"
done
data="$(cd "$data" && pwd)"
source scripts/steps.sh
./scripts/setup.sh
steps_build build othello-solve othello-solve -- -DCMAKE_BUILD_TYPE=Release
status=0
for set in "${sets[@]}"; do
  echo "== $set"
  ./build/othello-solve "$data/$set.obf" || status=1
done
exit $status
