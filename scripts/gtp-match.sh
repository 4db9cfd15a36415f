#!/usr/bin/env bash
# Usage: scripts/gtp-match.sh [GAMES [JOBS]]      (default: 4 games, 2 at a time)
# Plays othello-gtp against Debian's gtp-rhino (level 2, no opening book) through
# tools/match. Fails unless every game is played to the end without a fault of
# either engine and both engines' final_score agrees with the runner's.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 2 -- "$@"
games=${args[0]:-4}
jobs=${args[1]:-2}
args_whole GAMES "$games" 1 999999
args_whole JOBS "$jobs" 1 64
source scripts/steps.sh

need=()
[[ -x /usr/games/gtp-rhino ]] || need+=(grhino)
command -v python3 >/dev/null || need+=(python3)
./scripts/apt-install.sh ${need[@]+"${need[@]}"}

./scripts/setup.sh
steps_build build othello-gtp othello-gtp -- -DCMAKE_BUILD_TYPE=Release

# The data files are found from Database/, as for the console program.
engine="build/othello-gtp"
[[ -d Database ]] && engine+=" --chdir Database"
python3 tools/match --games "$games" --jobs "$jobs" --timeout 120 --strict \
  "$engine" "/usr/games/gtp-rhino -l 2 -b 0"
