#!/usr/bin/env bash
# Usage: scripts/soak.sh [GAMES [GTP_GAMES]]     (defaults 200 and GAMES; JOBS=n games at a time)
# Soak run under AddressSanitizer and UndefinedBehaviorSanitizer:
#  1. GAMES console games of the engine-versus-engine build (in build-soak/), each
#     from its own opening (those of tools/openings.txt, then seeded random legal
#     lines) fed as the person's lines of the first plies; every game must exit 0,
#     end with an end-of-game board and replay as a legal game from its opening;
#  2. GTP_GAMES games of othello-gtp against Debian's gtp-rhino through tools/match;
#  3. othello-bench's signature and othello-solve's node counts on a few endgames,
#     equal in the sanitizer and Release builds.
# othello-gtp, othello-bench and othello-solve are those of the sanitizer
# suite's build-sanitize/ and the Release build/ (built when needed). Any
# sanitizer report fails the run (collected with log_path and from the
# programs' standard error).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 2 -- "$@"
games=${args[0]:-200}
gtp_games=${args[1]:-$games}
args_whole GAMES "$games" 1 100000
args_whole GTP_GAMES "$gtp_games" 1 100000
jobs=${JOBS:-4}
args_whole JOBS "$jobs" 1 256
source scripts/steps.sh
plies=6
seed=${SEED:-2026}

need=()
[[ -x /usr/games/gtp-rhino ]] || need+=(grhino)
command -v python3 >/dev/null || need+=(python3)
./scripts/apt-install.sh ${need[@]+"${need[@]}"}
./scripts/setup.sh

dir=build-soak
sanitize_dir=build-sanitize
steps_build "$dir" soak othello -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTHELLO_SANITIZE=ON \
  -DOTHELLO_ENGINE_VS_ENGINE=ON -DOTHELLO_OPENING_PLIES="$plies" -DOTHELLO_TESTS=OFF
steps_build "$sanitize_dir" sanitize othello-gtp othello-bench othello-solve -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOTHELLO_SANITIZE=ON
steps_build build release othello-bench othello-solve -- -DCMAKE_BUILD_TYPE=Release

root=$(pwd)
out="$root/$dir/soak"
rm -rf "$out"
mkdir -p "$out/games" "$out/reports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:log_path=$out/reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$out/reports/ubsan"
markers='ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer'

# UBSan writes to standard error even with a log_path: the games' standard error
# is searched as well.
reports() {
  local found
  found=$( (find "$out/reports" -type f; grep -lE "$markers" "$out"/games/*.err "$out"/match.err 2>/dev/null) |
    head -n 3 || true)
  if [[ -n "$found" ]]; then
    echo "soak: sanitizer reports:" >&2
    for file in $found; do head -n 30 "$file" >&2; done
    return 1
  fi
}

# 1. The console games; the data files are found from Database/, as play.sh does.
python3 scripts/soak_games.py openings "$games" "$plies" "$seed" >"$out/openings.txt"
play() {
  local number=$1 opening=$2 log="$out/games/$1"
  local lines
  lines=$(sed 's/../&\n/g' <<<"$opening")
  local status=0
  (cd Database && printf '%s\n' "$lines" | "$root/$dir/othello" >"$log.out" 2>"$log.err") || status=$?
  if ((status != 0)); then
    echo "game $number ($opening): exit status $status" >&2
    return 1
  fi
  python3 scripts/soak_games.py check "$log.out" "$opening" >&2 || { echo "game $number ($opening)" >&2; return 1; }
}
export -f play
export out root dir
start=$SECONDS
nl -w1 -s' ' "$out/openings.txt" | xargs -P "$jobs" -n 2 bash -c 'play "$0" "$1"'
reports
echo "soak: $games console games (engine against engine, sanitizer build) from distinct openings:" \
  "all legal to the end, no report, $((SECONDS - start)) s"

# 2. othello-gtp against gtp-rhino.
start=$SECONDS
python3 tools/match --games "$gtp_games" --jobs "$jobs" --timeout 300 --strict --stderr \
  "$root/$sanitize_dir/othello-gtp --chdir Database" "/usr/games/gtp-rhino -l 2 -b 0" 2>"$out/match.err" |
  tee "$out/match.txt"
reports
echo "soak: $gtp_games games of othello-gtp (sanitizer build) against gtp-rhino: no fault, no report," \
  "$((SECONDS - start)) s"

# 3. The search is the same in both builds.
release=$(cd Database && "$root/build/othello-bench" | grep '^signature')
sanitized=$(cd Database && "$root/$sanitize_dir/othello-bench" | grep '^signature')
reports
if [[ "$release" != "$sanitized" ]]; then
  echo "soak: othello-bench $release in the Release build, $sanitized in the sanitizer build" >&2
  exit 1
fi
echo "soak: othello-bench $release in the Release and the sanitizer build"
python3 scripts/soak_games.py positions 6 14 "$seed" >"$out/positions.obf"
solve() { "$1/othello-solve" --hash-mb 1 "$out/positions.obf" | awk '$1 ~ /^[0-9]+$/ {print $1, $2, $3, $4, $5}'; }
release=$(solve build)
sanitized=$(solve "$sanitize_dir")
reports
if [[ "$release" != "$sanitized" || -z "$release" ]]; then
  echo "soak: othello-solve counts differ between the builds:" >&2
  diff <(echo "$release") <(echo "$sanitized") >&2 || true
  exit 1
fi
echo "soak: othello-solve nodes on 6 endgames of 14 empties, the same in both builds:" \
  "$(awk '{n += $5} END {print n}' <<<"$release")"
