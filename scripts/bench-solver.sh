#!/usr/bin/env bash
# The solver benchmark: othello-solve on the two forum endgame sets (those of
# tests/data, or of the directory given), each run in a fresh process, one
# thread, with each kernel of the shallow solvers that the processor runs, in
# turn, and with the othello-solve of another build (--baseline, e.g. one of
# main) as well: they alternate run by run, so a busy machine slows them alike.
# Prints per set and kernel the node-count signature (the same for all, or the
# script fails), the fastest, median and slowest of the runs' solving times,
# the node rate at the median and the median's ratio to the baseline's (or to
# the portable kernel's); then the instructions per node under callgrind
# (repeatable where times are not; start-up included) on fforum-1-19 and on the
# first five positions of fforum-20-39. The ES ordering tables are found along the pattern path
# (./Database from here), and they take part in the signatures.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/bench-solver.sh [OPTIONS] [DIR]
Solves the forum endgame sets of DIR (default tests/data) with each kernel.
  --runs N            timed runs of each set and kernel (default 3)
  --kernels "A B"     the kernels to run (default: every one the processor runs)
  --baseline PROGRAM  also run this othello-solve (another build's), as "baseline"
  --sets "A B"        the sets (default "fforum-1-19 fforum-20-39")
  --rows              print the rows of each set's first run
  --no-instructions   skip the instruction counts (which need valgrind)
  --help              this text
EOF
}

runs=3 kernels="" baseline="" sets="fforum-1-19 fforum-20-39" rows=0 instructions=1 data=""
while (($#)); do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --runs)
      [[ ${2:-} =~ ^[1-9][0-9]?$ ]] || { echo "bench-solver.sh: --runs needs a number from 1 to 99" >&2; exit 2; }
      runs=$2; shift 2 ;;
    --kernels) [[ -n ${2:-} ]] || { echo "bench-solver.sh: --kernels needs names" >&2; exit 2; }; kernels=$2; shift 2 ;;
    --baseline)
      [[ -x ${2:-} ]] || { echo "bench-solver.sh: --baseline needs an othello-solve program" >&2; exit 2; }
      baseline=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --sets) [[ -n ${2:-} ]] || { echo "bench-solver.sh: --sets needs names" >&2; exit 2; }; sets=$2; shift 2 ;;
    --rows) rows=1; shift ;;
    --no-instructions) instructions=0; shift ;;
    -*) echo "bench-solver.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) [[ -z $data ]] || { echo "bench-solver.sh: one directory only" >&2; exit 2; }; data=$1; shift ;;
  esac
done
data=${data:-tests/data}
[[ -d $data ]] || { echo "bench-solver.sh: no such directory: $data" >&2; exit 2; }
data="$(cd "$data" && pwd)"
for set in $sets; do
  [[ -f $data/$set.obf ]] || { echo "bench-solver.sh: no $set.obf in $data" >&2; exit 2; }
done

source scripts/steps.sh
./scripts/setup.sh
((instructions == 0)) || command -v valgrind >/dev/null || ./scripts/apt-install.sh valgrind
steps_build build othello-solve othello-solve -- -DCMAKE_BUILD_TYPE=Release
solve=$PWD/build/othello-solve
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The kernels of this build (Lib/solver_kernel.cpp) that this processor runs:
# othello-solve refuses the others.
if [[ -z $kernels ]]; then
  for kernel in portable avx2; do
    if "$solve" --kernel "$kernel" /dev/null >/dev/null 2>&1; then kernels+="${kernels:+ }$kernel"; fi
  done
fi
for kernel in $kernels; do
  "$solve" --kernel "$kernel" /dev/null >/dev/null || exit 2
done
# solve_with KERNEL ARGS...: othello-solve with that kernel (the baseline as it
# is), under the commands of the array `prefix`.
prefix=()
solve_with() {
  local kernel=$1
  shift
  if [[ $kernel == baseline ]]; then
    ${prefix[@]+"${prefix[@]}"} "$baseline" "$@"
  else
    ${prefix[@]+"${prefix[@]}"} "$solve" --kernel "$kernel" "$@"
  fi
}
runners=${baseline:+baseline }$kernels
reference_name=${baseline:+baseline}
reference_name=${reference_name:-portable}

model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo "machine: ${model:-$(uname -m)}, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "runs: ${baseline:+baseline ($baseline), }kernels $kernels; $runs runs each, alternating"

status=0
# One run: the set's rows in $work/SET.KERNEL.RUN.
for set in $sets; do
  for ((run = 1; run <= runs; ++run)); do
    for kernel in $runners; do
      out=$work/$set.$kernel.$run
      solve_with "$kernel" "$data/$set.obf" >"$out" || status=1
      if ((rows && run == 1)); then
        echo "== $set, kernel $kernel"
        cat "$out"
      fi
    done
  done
done

printf '%-13s %-9s %11s %8s %8s %8s %9s %6s\n' set kernel signature "min s" "median s" "max s" "Mnodes/s" ratio
for set in $sets; do
  reference=""
  signatures=""
  for kernel in $runners; do
    signature=$(awk '/^signature:/ { print $2 }' "$work/$set.$kernel.1")
    signatures+="$signature "
    # Seconds of every run (the solving time othello-solve counts), sorted.
    read -r min median max < <(for ((run = 1; run <= runs; ++run)); do
      awk '/^total:/ { print $6 }' "$work/$set.$kernel.$run"
    done | sort -g | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)], t[NR] }')
    [[ $kernel != "$reference_name" ]] || reference=$median
    ratio=$(awk -v m="$median" -v r="$reference" 'BEGIN { if (r == "" || r == 0) print "-"; else printf "%.2f", m / r }')
    printf '%-13s %-9s %11s %8.3f %8.3f %8.3f %9.1f %6s\n' "$set" "$kernel" "$signature" "$min" "$median" "$max" \
      "$(awk -v n="$signature" -v t="$median" 'BEGIN { print (t > 0 ? n / t / 1e6 : 0) }')" "$ratio"
  done
  if [[ $(tr ' ' '\n' <<<"$signatures" | sort -u | grep -c .) -ne 1 ]]; then
    echo "bench-solver.sh: the kernels' signatures on $set differ: $signatures" >&2
    status=1
  fi
done

if ((instructions)); then
  echo "instructions per node (valgrind --tool=callgrind):"
  prefix=(valgrind --tool=callgrind --callgrind-out-file=/dev/null)
  head -n 5 "$data/fforum-20-39.obf" >"$work/fforum-20-39-first-5.obf" 2>/dev/null || true
  for set in fforum-1-19 fforum-20-39-first-5; do
    file=$data/$set.obf
    [[ $set == fforum-20-39-first-5 ]] && file=$work/$set.obf
    [[ -s $file ]] || continue
    line=$(printf '%-22s' "$set")
    for kernel in $runners; do
      solve_with "$kernel" "$file" >"$work/cg.out" 2>"$work/cg.err" || status=1
      count=$(awk '/Collected :/ { print $NF }' "$work/cg.err")
      nodes=$(awk '/^signature:/ { print $2 }' "$work/cg.out")
      line+=$(printf ' %s %.1f (%s instructions, %s nodes)' "$kernel" \
        "$(awk -v i="$count" -v n="$nodes" 'BEGIN { print (n > 0 ? i / n : 0) }')" "$count" "$nodes")
    done
    echo "$line"
  done
fi
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
exit $status
