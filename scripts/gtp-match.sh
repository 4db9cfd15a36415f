#!/usr/bin/env bash
# Plays othello-gtp against Debian's gtp-rhino (level 2, no opening book) through
# tools/match. Fails unless every game is played to the end without a fault of
# either engine and both engines' final_score agrees with the runner's.
#   scripts/gtp-match.sh [GAMES [JOBS]]      (default: 4 games, 2 at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
games=${1:-4}
jobs=${2:-2}

need=()
[[ -x /usr/games/gtp-rhino ]] || need+=(grhino)
command -v python3 >/dev/null || need+=(python3)
"$(dirname "$0")/apt-install.sh" ${need[@]+"${need[@]}"}

./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$build_jobs" --target othello-gtp >/dev/null

# The data files are found from Database/, as for the console program.
engine="build/othello-gtp"
[[ -d Database ]] && engine+=" --chdir Database"
python3 tools/match --games "$games" --jobs "$jobs" --timeout 120 --strict \
  "$engine" "/usr/games/gtp-rhino -l 2 -b 0"
