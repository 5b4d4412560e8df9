#!/usr/bin/env bash
# Uses marlune as a person does, on a real X server: starts it on a SubRip file, clicks
# Convert, dismisses "Completed!", checks the MicroDVD file byte for byte, and saves a
# screenshot of the window beside the program.
#
# Usage: WindowEndToEnd.sh MARLUNE SCREENSHOT
# Exits 77 (skipped) when Xvfb, xauth, xdotool or ImageMagick is not installed.
set -euo pipefail

marlune=$1
screenshot=$2
for tool in Xvfb xauth xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/install-deps installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
pid=
xvfb=
trap 'kill $pid $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

# Starts a private X server. Xvfb picks a display nobody listens on (other servers on this
# machine, in other containers too, may hold the low numbers) and reports it once it
# accepts connections. The server takes every cookie in the file, the clients look theirs
# up by display, so the cookie goes in twice. Without -noreset the server starts afresh each
# time its last client leaves, and refuses connections meanwhile: an xdotool search that ends
# just as marlune starts left marlune unable to connect.
export XAUTHORITY=$work/Xauthority
cookie=$(mcookie)
touch "$XAUTHORITY"
xauth -q add :0 . "$cookie"
: >"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
    3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [[ $(cat "$work/display") == *[0-9] ]] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=:$(cat "$work/display")
if [[ $DISPLAY == : ]]; then
    echo "Xvfb gave no display within 10 s:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
xauth -q add "$DISPLAY" . "$cookie"

printf '1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nworld\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n' \
    >"$work/movie.srt"

# Waits until a window whose title matches $1 is mapped, and prints its id. A first start on a
# busy machine (cold caches, other tests running) can take several seconds.
wait_for_window() {
    local id
    for _ in $(seq 300); do
        # Called in a subshell, which cannot wait for marlune: it can only see it has ended.
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "marlune ended before a window named '$1' appeared" >&2
            return 1
        fi
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        if [[ -n $id ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window named '$1' appeared; the X server said:" >&2
    cat "$work/xvfb.log" >&2
    return 1
}

QT_QPA_PLATFORM=xcb "$marlune" "$work/movie.srt" &
pid=$!
window=$(wait_for_window '^Marlune 3\.0\.6\.31$')
sleep 0.3
import -window "$window" "$screenshot"

# "Convert" stands at 137,86 and is 75 by 21 pixels.
xdotool mousemove --window "$window" 174 96 click 1
box=$(wait_for_window '^Marlune$')
sleep 0.2
# The box has the keyboard focus on its OK button.
xdotool key Return
for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Marlune$' >/dev/null 2>&1 || break
    sleep 0.1
done
if xdotool search --onlyvisible --name '^Marlune$' >/dev/null 2>&1; then
    echo "the box \"Completed!\" was not dismissed" >&2
    exit 1
fi

expected=$(printf '{1}{1}23.976\r\n{24}{60}Hello|world\r\n{72}{96}Bye\r\n')
actual=$(cat "$work/movie.sub")
if [[ $actual != "$expected" ]]; then
    echo "movie.sub differs:" >&2
    od -c "$work/movie.sub" >&2
    exit 1
fi
echo "converted and dismissed; screenshot in $screenshot"
