#!/usr/bin/env bash
# Plays othello-gtp against Debian's gtp-rhino (level 2, no opening book) through
# tools/match. Fails unless every game is played to the end without a fault of
# either engine and both engines' final_score agrees with the runner's.
#   scripts/gtp-match.sh [GAMES [JOBS]]      (default: 4 games, 2 at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
games=${1:-4}
jobs=${2:-2}

need=()
[[ -x /usr/games/gtp-rhino ]] || need+=(grhino)
command -v python3 >/dev/null || need+=(python3)
if ((${#need[@]})); then
  sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 6 --target othello-gtp >/dev/null

# The data files are found from Database/, as for the console program.
engine="build/othello-gtp"
[[ -d Database ]] && engine+=" --chdir Database"
python3 tools/match --games "$games" --jobs "$jobs" --timeout 120 --strict \
  "$engine" "/usr/games/gtp-rhino -l 2 -b 0"
