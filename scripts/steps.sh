# Sourced by the scripts: what a long step says while it runs. Each one first
# says what it does, on standard error (standard output stays the programs').
# On a terminal a build then shows cmake's progress and an install apt's; under
# CI (CI set) or with standard error not a terminal both are quiet but for
# their errors, so that a CI log stays short.
source "$(dirname "${BASH_SOURCE[0]}")/jobs.sh"
if [[ -t 2 && -z ${CI:-} ]]; then steps_loud=1; else steps_loud=0; fi
export steps_loud

steps_say() { echo "${args_name:-${0##*/}}: $*" >&2; }

# A first build of each target in a fresh build folder (for "all": of the
# whole folder), measured on the development machine: its processor seconds,
# which the build jobs share, and the seconds that do not shrink with more jobs
# (the longest compile and the links).
declare -A steps_cost=(
  [othello]="22 3" [othello-gtp]="56 24" [othello-web]="75 29" [othello-solve]="46 21" [othello-bench]="44 17"
  [release]="425 13" [sanitize]="1327 40" [soak]="50 7" [fuzz]="238 110" [windows]="490 23"
)

steps_about() {
  local cost=($1)
  local seconds=$((cost[0] / build_jobs + cost[1]))
  if ((seconds < 90)); then echo "about $seconds s"; else echo "about $(((seconds + 30) / 60)) min"; fi
}

steps_what() {
  if [[ $* == all ]]; then
    echo "every program and test"
  elif (($# > 3)); then
    echo "$# targets"
  else
    echo "$*"
  fi
}

# steps_build DIR KIND TARGET... [-- CMAKE_OPTION...]: configures DIR with the
# options and builds the targets ("all" for every one) with $build_jobs jobs.
# KIND names the cost of a first build (steps_cost). OTHELLO_WERROR=ON (as
# .ci/run sets it) makes the build treat a warning as an error.
steps_build() {
  local dir=$1 kind=$2 targets=() missing=() target
  shift 2
  while (($#)) && [[ $1 != -- ]]; do
    targets+=("$1")
    shift
  done
  (($#)) && shift
  for target in "${targets[@]}"; do
    [[ $target != all && ( -e $dir/$target || -e $dir/$target.exe ) ]] || missing+=("$target")
  done
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    steps_say "building $(steps_what "${targets[@]}") in $dir/ with $build_jobs jobs" \
      "(first build: $(steps_about "${steps_cost[$kind]:-0 0}"))"
  elif ((${#missing[@]})) && [[ ${missing[*]} != all ]]; then
    steps_say "building $(steps_what "${missing[@]}") in $dir/ with $build_jobs jobs"
  fi
  cmake -S . -B "$dir" "$@" -DOTHELLO_WERROR="${OTHELLO_WERROR:-OFF}" >/dev/null
  local build=(cmake --build "$dir" -j "$build_jobs")
  [[ ${targets[*]} == all ]] || build+=(--target "${targets[@]}")
  if ((steps_loud)); then
    "${build[@]}" >&2
  else
    "${build[@]}" >/dev/null
  fi
}
