#!/usr/bin/env bash
# Runs the Windows programs (under Wine) and the Linux ones on the same input
# and compares what they print, line ends aside. Usage:
#   scripts/windows-compare.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
# The Linux programs are built when missing; a program that neither build has
# yet is skipped. Wine's environment comes from the caller (windows-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=$root/${1:-build-windows}
lin=$root/${2:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix} WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}

if [[ ! -f $lin/CMakeCache.txt ]]; then
  cmake -S . -B "$lin" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi

have() {  # have NAME: both builds have the program NAME (the Linux one is built when it exists)
  [[ -f $win/$1.exe ]] || return 1
  cmake --build "$lin" -j 6 --target "$1" >/dev/null 2>&1 && [[ -x $lin/$1 ]]
}

# Every line the Windows program printed ends in CR LF, and without the CRs
# the text equals the Linux program's.
same_text() {  # same_text WHAT WINDOWS_FILE LINUX_FILE
  if [[ -s $2 ]] && grep -q -v $'\r$' "$2"; then
    echo "FAIL $1: the Windows output has a line without CR LF"
    failed=1
    return
  fi
  if ! diff <(tr -d '\r' <"$2") "$3" >"$work/diff"; then
    echo "FAIL $1: the Windows and Linux outputs differ"
    head -n 40 "$work/diff"
    failed=1
  fi
}

# One game from Database/ (where the data files are found), the person's moves
# given as text: a few moves and non-moves, then empty lines (random moves).
game() {
  local input=$work/game.in dir=$root/Database
  [[ -d $dir ]] || dir=$work
  { printf 'c4\nf5\nxx\n\ne6\n'; for _ in $(seq 70); do echo; done; } >"$input"
  local ls=0 ws=0
  (cd "$dir" && "$lin/othello" <"$input" >"$work/game.lin" 2>"$work/game.lin.err") || ls=$?
  (cd "$dir" && wine "$win/othello.exe" <"$input" >"$work/game.win" 2>"$work/game.win.err") || ws=$?
  same_text "othello stdout" "$work/game.win" "$work/game.lin"
  same_text "othello stderr" "$work/game.win.err" "$work/game.lin.err"
  if ((ls != ws)); then
    echo "FAIL othello: exit status $ws on Windows, $ls on Linux"
    failed=1
  fi
  echo "othello: game compared ($(grep -c 'abcdefgh' "$work/game.lin" || true) board lines, exit status $ls)"
}

# The data-file checker on every shipped data file: the loaders read the same
# bytes on both systems.
data_check() {
  local ls=0 ws=0 files
  files=$(cd "$root/Database" && ls)
  (cd "$root/Database" && "$lin/othello-data" check $files >"$work/data.lin" 2>&1) || ls=$?
  (cd "$root/Database" && wine "$win/othello-data.exe" check $files >"$work/data.win" 2>&1) || ws=$?
  same_text "othello-data check" "$work/data.win" "$work/data.lin"
  if ((ls != 0 || ws != 0)); then
    echo "FAIL othello-data check: exit status $ws on Windows, $ls on Linux"
    failed=1
  fi
  echo "othello-data: $(wc -w <<<"$files") data files checked alike"
}

if have othello; then game; else echo "othello: skipped (not built)"; fi
if [[ -d $root/Database ]] && have othello-data; then data_check; else echo "othello-data: skipped (no tool or no Database/)"; fi

if ((failed)); then
  echo "windows-compare: FAILED"
  exit 1
fi
echo "windows-compare: the Windows and Linux programs agree"
