#!/usr/bin/env bash
# Usage: scripts/quarry-check.sh [SCREENSHOT]   (default build-quarry/quarry.png)
# Plays othello-gtp in Debian's Quarry, set up as the README says, on a virtual
# X display: a private home with Quarry's configuration (the engine registered
# for Reversi), then New Game, Forward, Play, clicked where Quarry puts those
# buttons. First the engine plays both colours to the end of a game; then Black
# is a person whose click on D3 must reach the engine as "play black D3" and be
# answered by its genmove. The GTP conversation is recorded; the check passes
# when both happen without a refused command. The screenshot of the board at
# the end of the first game goes to SCREENSHOT. Installs xvfb, xdotool,
# imagemagick and quarry when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 1 -- "$@"
root=$PWD
shot="${args[0]:-build-quarry/quarry.png}"
source scripts/steps.sh

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
[[ -x /usr/games/quarry ]] || need+=(quarry)
./scripts/setup.sh
./scripts/apt-install.sh ${need[@]+"${need[@]}"}
steps_build build othello-gtp othello-gtp -- -DCMAKE_BUILD_TYPE=Release

work="$root/build-quarry"
rm -rf "$work/home"
mkdir -p "$work/home" "$(dirname "$shot")"
: >"$work/gtp-in.log"
: >"$work/gtp-out.log"
# The engine as the README registers it, with its conversation recorded.
cat >"$work/engine.sh" <<EOF
#!/bin/sh
tee -a "$work/gtp-in.log" | "$root/build/othello-gtp" --chdir "$root/Database" | tee -a "$work/gtp-out.log"
EOF
chmod +x "$work/engine.sh"

configure() {  # $1: whether Black is played by the engine too
  cat >"$work/home/.quarry" <<EOF
[GTP Engine "Othello "]
Screen name format	= "%n %v"
Name			= "othello"
Command line		= "$work/engine.sh"
Supported games		= "Reversi"

[New Game Parameters]
Game			= "Reversi"
White player name	= "White"
White is computer	= true
Black player name	= "Black"
Black is computer	= $1

[New Reversi Game Parameters]
Board size		= 8
Time control type	= 0
EOF
}

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
# A display number of its own: Xvfb picks a free one and writes it.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

# With no window manager every window opens at the top left corner.
click() { sleep 2; xdotool mousemove "$1" "$2" click 1; }
start_game() {
  HOME="$work/home" /usr/games/quarry >"$work/quarry.log" 2>&1 &
  quarry=$!
  pids+=($quarry)
  click 95 26    # the main window's New Game
  click 429 422  # Game & Players: Forward
  click 432 422  # Game Rules: Play
}
quiet_for() {  # until the conversation has been quiet for $1 seconds (3 minutes at most)
  local size=-1 quiet=0 now
  for _ in $(seq 180); do
    now=$(stat -c %s "$work/gtp-in.log")
    if ((now == size)); then quiet=$((quiet + 1)); else quiet=0; size=$now; fi
    ((quiet >= $1)) && return
    sleep 1
  done
}

# 1. The engine against itself: sixty moves at depth 6 take a few seconds.
configure true
start_game
quiet_for 5
import -window root -crop 784x590+0+0 +repage "$shot"
moves=$(grep -c "^genmove" "$work/gtp-in.log" || true)
kill "$quarry"
wait "$quarry" 2>/dev/null || true

# 2. A person as Black: a press and release on D3 (column D, row 3), the pointer
# moved onto the board first.
cp "$work/gtp-in.log" "$work/gtp-in-1.log"
configure false
start_game
sleep 2
xdotool mousemove 225 255
sleep 0.5
xdotool mousemove 230 261
sleep 0.5
xdotool mousedown 1
sleep 0.2
xdotool mouseup 1
quiet_for 3
added=$(tail -n +"$(($(wc -l <"$work/gtp-in-1.log") + 1))" "$work/gtp-in.log")
clicked=$(grep -c "^play black D3" <<<"$added" || true)
answered=$(grep -c "^genmove white" <<<"$added" || true)

refused=$(grep -c "^?" "$work/gtp-out.log" || true)
echo "quarry-check: the engine against itself: $moves genmove commands; the click on D3:" \
  "$clicked play black D3, answered by $answered genmove white; refused commands: $refused; screenshot $shot"
if ((moves < 4 || clicked != 1 || answered != 1 || refused > 0)); then
  echo "quarry-check: Quarry did not play with the engine as it should (the conversation is in $work)" >&2
  exit 1
fi
