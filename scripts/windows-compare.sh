#!/usr/bin/env bash
# Usage: scripts/windows-compare.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
# Runs the Windows programs (under Wine) of WINDOWS_BUILD_DIR (default
# build-windows/, which scripts/windows-test.sh builds) and the Linux ones of
# LINUX_BUILD_DIR (default build/) on the same input and compares what they
# print, line ends aside, and their exit statuses: one game of othello, the
# endgame test positions, the benchmark, the data-file check and a GTP session.
# The Linux programs are built when missing. Exits 1 when any comparison fails
# or cannot be made (a Windows program missing): only a run that compared all
# of them reports agreement.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 2 -- "$@"
source scripts/steps.sh
root=$PWD
win=${args[0]:-build-windows}
lin=${args[1]:-build}
[[ $win == /* ]] || win=$root/$win
[[ $lin == /* ]] || lin=$root/$lin
if ! compgen -G "$win/*.exe" >/dev/null; then
  echo "windows-compare: no Windows programs in $win (scripts/windows-test.sh builds them): nothing compared" >&2
  exit 1
fi
ffo=$root/tests/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix} WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}

# The programs run where the data files are, as the README starts them.
rundir=$root/Database
[[ -d $rundir ]] || rundir=$work

if [[ ! -f $lin/CMakeCache.txt ]]; then
  cmake -S . -B "$lin" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi

fail() {
  echo "FAIL $*"
  failed=1
}

have() {  # have NAME: both builds have the program NAME (the Linux one is built here); a failure if not
  if [[ ! -f $win/$1.exe ]]; then
    fail "$1: not in the Windows build ($win/$1.exe): not compared"
    return 1
  fi
  if ! cmake --build "$lin" -j "$build_jobs" --target "$1" >/dev/null 2>&1 || [[ ! -x $lin/$1 ]]; then
    fail "$1: the Linux program cannot be built in $lin: not compared"
    return 1
  fi
}

# run NAME INPUT ARGS...: runs both programs in the run directory with INPUT
# on standard input; leaves NAME.{lin,win}{,.err,.status} in the work area.
run() {
  local name=$1 input=$2 status
  shift 2
  status=0
  (cd "$rundir" && "$lin/$name" "$@" <"$input" >"$work/$name.lin" 2>"$work/$name.lin.err") || status=$?
  echo "$status" >"$work/$name.lin.status"
  status=0
  (cd "$rundir" && wine "$win/$name.exe" "$@" <"$input" >"$work/$name.win" 2>"$work/$name.win.err") || status=$?
  echo "$status" >"$work/$name.win.status"
}

# compare NAME [FILTER]: every line the Windows program printed ends in CR LF
# (text mode, as any console program there); without the CRs, and through the
# optional awk FILTER, its output equals the Linux program's; so do the exit
# statuses.
compare() {
  local name=$1 filter=${2:-'{ print }'} stream
  for stream in "" .err; do
    if [[ -s $work/$name.win$stream ]] && grep -q -v $'\r$' "$work/$name.win$stream"; then
      fail "$name: a line of the Windows program's output ends without CR LF"
    fi
    tr -d '\r' <"$work/$name.win$stream" | awk "$filter" >"$work/cmp.win"
    awk "$filter" "$work/$name.lin$stream" >"$work/cmp.lin"
    if ! diff "$work/cmp.win" "$work/cmp.lin" >"$work/diff"; then
      fail "$name: the Windows and Linux outputs differ (< Windows, > Linux)"
      head -n 40 "$work/diff"
    fi
  done
  if ! cmp -s "$work/$name.win.status" "$work/$name.lin.status"; then
    fail "$name: exit status $(cat "$work/$name.win.status") on Windows, $(cat "$work/$name.lin.status") on Linux"
  fi
}

# One game: a person's moves and non-moves, then empty lines (random moves)
# until the game is over.
if have othello; then
  { printf 'c4\nf5\nxx\n\ne6\n'; for _ in $(seq 70); do echo; done; } >"$work/game.in"
  run othello "$work/game.in"
  compare othello
  echo "othello: one game alike ($(grep -c 'abcdefgh' "$work/othello.lin" || true) board lines), exit status $(cat "$work/othello.lin.status")"
  # The same lines ending in CR LF play the same game on both systems.
  cp "$work/othello.lin" "$work/game.lf.out"
  sed 's/$/\r/' "$work/game.in" >"$work/game.crlf.in"
  run othello "$work/game.crlf.in"
  compare othello
  cmp -s "$work/othello.lin" "$work/game.lf.out" || fail "othello: CR LF input plays another game on Linux"
  echo "othello: the same game with CR LF input"
fi

# The endgame solver on the standard test positions: the same moves, scores and
# node counts; the seconds, node rates and kernel are the machine's own.
if [[ ! -f $ffo/fforum-1-19.obf ]]; then
  fail "othello-solve: no $ffo/fforum-1-19.obf: not compared"
elif have othello-solve; then
  run othello-solve /dev/null "$ffo/fforum-1-19.obf"
  compare othello-solve '/^solver kernel / { next } NF == 7 && $1 ~ /^[0-9]+$/ { $6 = ""; $7 = "" }
    /^total:/ { sub(/, [0-9.]+ s, [0-9]+ nodes\/sec$/, "") } { print }'
  echo "othello-solve: fforum-1-19 alike, $(grep '^signature' "$work/othello-solve.lin" || echo 'no signature'), exit status $(cat "$work/othello-solve.lin.status")"
fi

# The engine benchmark: the same moves, scores (floats printed to three
# decimals), node and leaf counts and signature; the times are the machine's own.
if have othello-bench; then
  run othello-bench /dev/null
  compare othello-bench 'NF == 7 && $1 ~ /^[0-9]+$/ { $7 = "" }
    /^positions / { sub(/ +time .*$/, "") } /^nodes\+leaves per second/ { next } { print }'
  echo "othello-bench: alike, $(grep '^signature' "$work/othello-bench.lin" || echo 'no signature'), exit status $(cat "$work/othello-bench.lin.status")"
fi

# The data-file checker on every shipped data file: the loaders read the same
# bytes on both systems.
if [[ ! -d $root/Database ]]; then
  fail "othello-data: no Database/: not compared"
elif have othello-data; then
  mapfile -t files < <(cd "$root/Database" && ls -- *.brn *.raw *.lib 2>/dev/null)
  run othello-data /dev/null check "${files[@]}"
  compare othello-data
  echo "othello-data: ${#files[@]} data files checked alike, exit status $(cat "$work/othello-data.lin.status")"
fi

# A GTP session: the engine's moves for both colours, junk lines and a board,
# answered alike by both builds.
if have othello-gtp; then
  { printf 'protocol_version\nname\nhello\nplay b f5\nplay w pass\n'
    for _ in $(seq 12); do printf 'genmove b\ngenmove w\n'; done
    printf 'showboard\nundo\nothello-settings\n'; } >"$work/gtp.in"
  run othello-gtp "$work/gtp.in"
  compare othello-gtp
  echo "othello-gtp: one session alike ($(grep -c '^=' "$work/othello-gtp.lin" || true) answers), exit status $(cat "$work/othello-gtp.lin.status")"
fi

if ((failed)); then
  echo "windows-compare: FAILED"
  exit 1
fi
echo "windows-compare: the Windows and Linux programs agree"
