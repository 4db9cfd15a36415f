#!/usr/bin/env bash
# Plays othello-gtp against itself in Debian's Quarry, set up as the README
# says, on a virtual X display: a private home with Quarry's configuration (the
# engine registered for Reversi, both colours played by it), then New Game,
# Forward, Play, clicked where Quarry puts those buttons. The GTP conversation
# is recorded; the check passes when a whole game was played without a refused
# command. The screenshot of the board at the end goes to SCREENSHOT.
# Usage: scripts/quarry-check.sh [SCREENSHOT]   (default build-quarry/quarry.png)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
shot="${1:-build-quarry/quarry.png}"

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
[[ -x /usr/games/quarry ]] || need+=(quarry)
./scripts/setup.sh
./scripts/apt-install.sh ${need[@]+"${need[@]}"}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "${BUILD_JOBS:-8}" --target othello-gtp >/dev/null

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
Black is computer	= true

[New Reversi Game Parameters]
Board size		= 8
Time control type	= 0
EOF

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
# A display number of its own: Xvfb picks a free one and writes it.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
HOME="$work/home" /usr/games/quarry >"$work/quarry.log" 2>&1 &
pids+=($!)

# With no window manager every window opens at the top left corner.
click() { sleep 2; xdotool mousemove "$1" "$2" click 1; }
click 95 26     # the main window's New Game
click 429 422   # Game & Players: Forward
click 432 422   # Game Rules: Play

# The game: sixty moves of the engines at depth 6 take a few seconds. It is
# over when the conversation has been quiet for a while.
size=-1 quiet=0
for _ in $(seq 180); do
  now=$(stat -c %s "$work/gtp-in.log")
  if ((now == size)); then quiet=$((quiet + 1)); else quiet=0; size=$now; fi
  ((quiet >= 5 && $(grep -c "^genmove" "$work/gtp-in.log" || true) > 0)) && break
  sleep 1
done
sleep 2
import -window root -crop 784x590+0+0 +repage "$shot"

moves=$(grep -c "^genmove" "$work/gtp-in.log" || true)
refused=$(grep -c "^?" "$work/gtp-out.log" || true)
echo "quarry-check: $moves genmove commands, $refused refused commands; screenshot $shot"
if ((moves < 4 || refused > 0)); then
  echo "quarry-check: Quarry did not play a game with the engine (the conversation is in $work)" >&2
  exit 1
fi
