#!/usr/bin/env bash
# The real program on a demo home, on a virtual X display, clicked as a person clicks: through the X
# server, with xdotool, at the places the probe preloaded into the program reports. Every wait polls
# the probe's report for a condition, within a generous bound.
#
# Usage: startup-test.sh SCENARIO PROGRAM DEMO-HOME-TOOL PROBE
#   demoQueue  the demo home as `scripts/run.sh --demo` makes it: Messages saved, Gmail never connected.
#              All, Completed, All: no alert, the queue page stays, its rows are listed.
#   firstRun   the same home before anything is set up: the Messages database out of reach and no
#              saved queue. All, Completed, All, then the empty state's "Open Accounts": no alert on the
#              way, the queue page until the button, then the accounts page.
#   fullSettings  the demo home with its configuration folder on a small tmpfs (root only; skipped
#              otherwise), filled up once the queue is shown: "Mark completed" tells in the activity line
#              that it could not be saved, and quitting says so on its error output and ends with status 1.
#   fullSettingsFreed  the same, with room made before quitting: the quit saves the mark and ends with 0.
#   secondStart  the demo home with the program running and its window withdrawn: a second start shows
#              that window and ends, a start that cannot reach it says so (on its error output and in a
#              box, whose OK is clicked) and ends, and so does one that reaches it stopped (SIGSTOP), as a
#              hung program is, saying it is not responding; offscreen, that start ends by itself. None
#              writes anything; once the first is killed (SIGKILL) a new start runs.
#   demoReader the demo home under a screen reader, run inside a session bus of its own (dbus-run-session)
#              that stands for the desktop's: the program is heard on the session's accessibility bus,
#              and the desktop's keyring cannot be reached from the demo's bus.
#   hungShare  the demo home whose Messages folder turns into a share that stops answering (a FUSE mount
#              whose server reads nothing; skipped where FUSE cannot be mounted): coming back to the
#              window, and a start over the hung folder, leave the window answering within 100 ms, and
#              SIGTERM ends the program within 5 s although a worker is stuck in the folder.
#   hungModel  the demo home with NUDGERLY_MODEL_PATH naming a file on such a share: the start shows the
#              window answering within 100 ms, and SIGTERM ends it within 5 s.
set -euo pipefail

scenario=$1
program=$2
demo_tool=$3
probe=$4
hanging_mount=${5:-}

work=$(mktemp -d)
report="$work/report"
xvfb_pid=""
program_pid=""
mount_pid=""

# Takes the hanging mount away, which fails every request waiting in it.
unmount_share() {
    if [ -n "$mount_pid" ]; then
        kill -TERM "$mount_pid" 2>/dev/null || true
        wait "$mount_pid" 2>/dev/null || true
        mount_pid=""
    fi
}
mounted=""

finish() {
    local status=$?
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    unmount_share
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "$mounted" ]; then
        umount -l "$mounted" 2>/dev/null || true
    fi
    if [ "$status" -ne 0 ]; then
        echo "--- program output ---" >&2
        cat "$work/program.log" >&2 2>/dev/null || true
        echo "--- last report ---" >&2
        cat "$report" >&2 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

fail() {
    echo "FAIL ($scenario): $*" >&2
    exit 1
}

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh installs it"
done

# The value of a report line ("page", "title", ...), empty when there is none.
value() { awk -F'\t' -v key="$1" '$1 == key { print $2; exit }' "$report" 2>/dev/null || true; }
# The screen point of a sidebar row or an empty-state button with this label.
place() { awk -F'\t' -v key="$1" -v label="$2" '$1 == key && $2 == label { print $3, $4; exit }' "$report" 2>/dev/null || true; }

# Polls until the shell condition holds, for at most 20 s; the program must stay up meanwhile.
wait_until() {
    local what=$1 condition=$2
    local deadline=$((SECONDS + 20))
    until eval "$condition"; do
        if [ -n "$program_pid" ] && ! kill -0 "$program_pid" 2>/dev/null; then
            fail "the program ended while waiting for $what"
        fi
        [ "$SECONDS" -lt "$deadline" ] || fail "no $what within 20 s"
        sleep 0.02
    done
}

# Waits for the queue on screen and sets `window` to the program's window.
queue_window() {
    wait_until "queue on screen" '[ "$(value exposed)" = 1 ] && [ "$(value items)" -gt 0 ] 2>/dev/null'
    window=$(xdotool search --onlyvisible --pid "$program_pid" | head -n 1)
    [ -n "$window" ] || fail "the program's window is not found"
}

click() {
    local kind=$1 label=$2 at
    at=$(place "$kind" "$label")
    [ -n "$at" ] || fail "no $kind \"$label\" on screen"
    # shellcheck disable=SC2086  # the two numbers are two arguments
    xdotool mousemove --sync $at click 1
}

# Nothing interrupted the user: no alert, and the queue page still shown.
expect_queue_page() {
    [ "$(value alert)" = 0 ] || fail "an alert is shown after $1"
    [ "$(value page)" = commandCenterPage ] || fail "the page after $1 is \"$(value page)\", not the queue"
}

# A display of its own: the server picks a free number and tells it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -ac 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_until "X server" '[ -s "$work/display" ]'
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

home="$work/home"
mapfile -t variables < <(env -u NUDGERLY_MODEL_PATH -u NUDGERLY_LLAMA_SERVER "$demo_tool" "$home" 2>/dev/null)
[ "${#variables[@]}" -eq 3 ] || fail "the demo home could not be made"
database="$home/Library/Messages/chat.db"
config_home=""
for variable in "${variables[@]}"; do
    case "$variable" in XDG_CONFIG_HOME=*) config_home=${variable#XDG_CONFIG_HOME=} ;; esac
done
case "$scenario" in fullSettings | fullSettingsFreed)
    # The configuration folder moves onto a tmpfs of its own, which is filled up later.
    mv "$config_home" "$work/config-aside"
    mkdir -p "$config_home"
    if ! mount -t tmpfs -o size=1m,mode=0700 tmpfs "$config_home" 2>/dev/null; then
        echo "SKIP ($scenario): no right to mount a tmpfs" >&2
        exit 77
    fi
    mounted=$config_home
    cp -a "$work/config-aside/." "$config_home/"
    ;;
esac
if [ "$scenario" = firstRun ]; then
    database="$home/Library/Messages/not-granted/chat.db"
    find "$home/.local/share" -name messages-snapshot.json -delete
fi

# Under the sanitizers their runtime must come first among the preloaded libraries.
preload=$probe
# awk reads ldd's whole output: leaving early could end ldd by SIGPIPE, which pipefail turns into a miss.
if runtime=$(ldd "$program" | awk '/libasan/ && !found { print $3; found = 1 }') && [ -n "$runtime" ]; then
    preload="$runtime:$probe"
fi
# The program on the home, with the extra variables given; run in the background only, as it takes
# the place of the shell that runs it, so that $! is the program's own process.
demo_session="$(dirname "$0")/../../scripts/demo-session.sh"
run_program() {
    exec "$demo_session" "$home" env -u NUDGERLY_MODEL_PATH -u NUDGERLY_LLAMA_SERVER "${variables[@]}" \
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
        NUDGERLY_MESSAGES_DATABASE="$database" \
        QT_QPA_PLATFORM=xcb "$@" "$program"
}
start_program() {
    run_program NUDGERLY_UI_PROBE_REPORT="$report" LD_PRELOAD="$preload" "$@" >>"$work/program.log" 2>&1 &
    program_pid=$!
}
# Every file and folder of the home with its size and times, to tell whether anything wrote there.
listing() { find "$home" -printf '%P %y %s %T@ %C@\n' | sort; }
# Starts the program again beside the running one and expects it to end with `status`: by itself, or,
# with a second argument not empty, once it showed a box with that message and the box's OK was
# clicked. Further arguments are variables set for the start.
start_again() {
    local expected=$1 message=${2:-} status=0 clicked=""
    local box_report="$work/box-report"
    rm -f "$box_report"
    run_program NUDGERLY_UI_PROBE_REPORT="$box_report" LD_PRELOAD="$preload" "${@:3}" >"$work/again.log" \
        2>"$work/again.err" </dev/null &
    local again=$!
    local deadline=$((SECONDS + 20))
    while kill -0 "$again" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            kill -KILL "$again" 2>/dev/null || true
            fail "the second start did not end within 20 s"
        fi
        if [ -n "$message" ] && [ -z "$clicked" ]; then
            local shown at
            shown=$(awk -F'\t' '$1 == "box" { print $2 "|" $3; exit }' "$box_report" 2>/dev/null || true)
            at=$(awk -F'\t' '$1 == "boxButton" && $2 == "OK" { print $3, $4; exit }' "$box_report" 2>/dev/null || true)
            if [ -n "$shown" ] && [ -n "$at" ]; then
                [ "$shown" = "Nudgerly|$message" ] || fail "the second start's box says \"$shown\""
                # shellcheck disable=SC2086  # the two numbers are two arguments
                xdotool mousemove --sync $at click 1
                clicked=1
            fi
        fi
        sleep 0.02
    done
    wait "$again" || status=$?
    [ -z "$message" ] || [ -n "$clicked" ] || fail "the second start ended without showing its box"
    [ "$status" -eq "$expected" ] || fail "the second start ended with status $status, not $expected: $(cat "$work/again.err")"
}

if [ "$scenario" = demoReader ]; then
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run it under dbus-run-session"
    command -v xdg-dbus-proxy >/dev/null || fail "xdg-dbus-proxy is missing; scripts/install-deps.sh installs it"
    # The accessibility bus's socket in a folder of this run, not where every run of the user puts it.
    mkdir -m 700 "$work/runtime"
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.UpdateActivationEnvironment "{'XDG_RUNTIME_DIR': '$work/runtime'}" >/dev/null
    # A screen reader starts: it turns the desktop's accessibility on, as the program reads at start.
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled "<true>" >/dev/null
    a11y=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress |
        sed -E "s/^\('(.*)',\)$/\1/")
    # The applications the registry of the accessibility bus knows.
    heard() {
        gdbus call --address "$a11y" --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/accessible/root \
            --method org.a11y.atspi.Accessible.GetChildren 2>/dev/null | grep -o objectpath | wc -l
    }
fi
# Asks the main thread to answer through the probe, three times: each answer must come within 100 ms.
# Timed with the shell's own clock and waits, so that starting a process costs the program nothing.
pings=0
expect_answers() {
    local round start waited slowest=0 answer
    [ -p "$work/tick" ] || mkfifo "$work/tick"
    exec 5<>"$work/tick"  # never written: a read of it waits its timeout out
    for round in 1 2 3; do
        pings=$((pings + 1))
        echo "$pings" >"$report.ping.new"
        start=${EPOCHREALTIME/./}
        mv "$report.ping.new" "$report.ping"
        for (( ; ; )); do
            answer=""
            read -r answer <"$report.pong" 2>/dev/null || true
            waited=$((${EPOCHREALTIME/./} - start))
            [ "$answer" != "$pings" ] || break
            [ "$waited" -lt 100000 ] || fail "the window did not answer within 100 ms $1"
            read -rt 0.002 -u 5 || true
        done
        slowest=$((waited > slowest ? waited : slowest))
    done
    exec 5<&-
    echo "answered within $((slowest / 1000)) ms $1"
}

# Mounts the share that stops answering over the folder (the Messages folder when none is named); skips
# the test where FUSE cannot be mounted.
hang_share() {
    mkfifo "$work/mount.in"
    "$hanging_mount" "${1:-$(dirname "$database")}" <"$work/mount.in" >"$work/mount.out" 2>"$work/mount.err" &
    mount_pid=$!
    exec 4>"$work/mount.in"
    local deadline=$((SECONDS + 20))
    until grep -qx mounted "$work/mount.out" 2>/dev/null; do
        if ! kill -0 "$mount_pid" 2>/dev/null; then
            local status=0
            wait "$mount_pid" || status=$?
            mount_pid=""
            if [ "$status" -eq 77 ]; then
                echo "SKIP ($scenario): $(cat "$work/mount.err")"
                trap - EXIT
                kill -KILL "$program_pid" 2>/dev/null || true
                kill "$xvfb_pid" 2>/dev/null || true
                rm -rf "$work"
                exit 77
            fi
            fail "the hanging mount ended with status $status: $(cat "$work/mount.err")"
        fi
        [ "$SECONDS" -lt "$deadline" ] || fail "no hanging mount within 20 s"
        sleep 0.02
    done
}

# SIGTERM ends the program within 5 s, with status 0.
expect_quick_end() {
    local start
    start=$(date +%s%N)
    kill -TERM "$program_pid"
    while kill -0 "$program_pid" 2>/dev/null; do
        [ $(($(date +%s%N) - start)) -lt 5000000000 ] || fail "the program did not end within 5 s of SIGTERM $1"
        sleep 0.02
    done
    echo "ended $((($(date +%s%N) - start) / 1000000)) ms after SIGTERM $1"
    local status=0
    wait "$program_pid" || status=$?
    program_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status $1"
    # The quit did meet a worker stuck in the share, and ended without it.
    grep -q "ending with a background read that does not answer" "$work/program.log" ||
        fail "no worker was stuck in the share $1"
    : >"$work/program.log"
}

[ "$scenario" = hungModel ] || start_program

case "$scenario" in
    demoQueue)
        wait_until "queue on screen" '[ "$(value exposed)" = 1 ] && [ "$(value items)" -gt 0 ] 2>/dev/null'
        # All is chosen already, so this first click changes nothing.
        click row All
        click row Completed
        wait_until "completed view" '[ "$(value title)" = Completed ] || [ "$(value alert)" = 1 ] || [ "$(value page)" != commandCenterPage ]'
        expect_queue_page "Completed"
        [ "$(value items)" -gt 0 ] || fail "the completed view lists nothing"
        click row All
        wait_until "queue again" '[ "$(value title)" = Queue ] || [ "$(value alert)" = 1 ] || [ "$(value page)" != commandCenterPage ]'
        expect_queue_page "All again"
        [ "$(value items)" -gt 0 ] || fail "the queue lists nothing"
        # Coming back to All looked for history to expand, and Gmail, never connected, was not asked for.
        [ "$(value activity)" = "Showing the last 30 days from saved history" ] ||
            fail "the activity after All again is \"$(value activity)\""
        ;;
    firstRun)
        # With nothing to read, the start sends the window to the accounts page.
        wait_until "accounts page" '[ "$(value exposed)" = 1 ] && [ "$(value page)" = accountsPage ]'
        click row All
        wait_until "answer to All" '[ "$(value page)" = commandCenterPage ] || [ "$(value alert)" = 1 ]'
        wait_until "empty queue" '[ "$(value empty)" = "No conversations scanned yet" ] || [ "$(value alert)" = 1 ]'
        expect_queue_page "All"
        click row Completed
        wait_until "completed view" '[ "$(value title)" = Completed ] || [ "$(value alert)" = 1 ] || [ "$(value page)" != commandCenterPage ]'
        expect_queue_page "Completed"
        click row All
        wait_until "queue again" '[ "$(value title)" = Queue ] || [ "$(value alert)" = 1 ] || [ "$(value page)" != commandCenterPage ]'
        expect_queue_page "All again"
        [ -n "$(place button "Open Accounts")" ] || fail "the empty state offers no \"Open Accounts\""
        click button "Open Accounts"
        wait_until "accounts page" '[ "$(value page)" = accountsPage ] || [ "$(value alert)" = 1 ]'
        [ "$(value alert)" = 0 ] || fail "an alert is shown after Open Accounts"
        ;;
    fullSettings | fullSettingsFreed)
        wait_until "an item on screen" '[ "$(value exposed)" = 1 ] && [ -n "$(place action "Mark completed")" ]'
        settings=$(find "$config_home" -name settings.json)
        [ -n "$settings" ] || fail "the demo home keeps no settings"
        before=$(cat "$settings")
        # Every free byte taken: the next write fails with ENOSPC.
        dd if=/dev/zero of="$config_home/filler" bs=4k 2>/dev/null || true
        click action "Mark completed"
        full="Couldn't save the completed items: There isn't enough free space on the disk."
        wait_until "activity line telling of the failure" '[ "$(value activity)" = "$full" ]'
        [ "$(cat "$settings")" = "$before" ] || fail "the settings changed on a full disk"
        if [ "$scenario" = fullSettings ]; then
            kill -TERM "$program_pid"
            status=0
            wait "$program_pid" || status=$?
            program_pid=""
            [ "$status" -eq 1 ] || fail "the program ended with status $status on a full disk"
            grep -qxF "nudgerly: Couldn't save “settings.json”: There isn't enough free space on the disk." \
                "$work/program.log" || fail "the quit did not say what it could not save"
            [ "$(cat "$settings")" = "$before" ] || fail "the settings changed on a full disk"
            echo "PASS ($scenario)"
            exit 0
        fi
        rm -f "$config_home/filler"
        ;;
    secondStart)
        queue_window
        xdotool windowunmap --sync "$window"
        wait_until "window withdrawn" '[ "$(value exposed)" = 0 ]'
        before=$(listing)
        start_again 0
        wait_until "window shown again" '[ "$(value exposed)" = 1 ]'
        [ ! -s "$work/again.log" ] && [ ! -s "$work/again.err" ] ||
            fail "the second start said: $(cat "$work/again.log" "$work/again.err")"
        [ "$(listing)" = "$before" ] || fail "the second start changed the home: $(diff <(echo "$before") <(listing))"

        # With the running program out of reach, a start says so and ends.
        socket=$(find "$home" -name instance.socket)
        [ -n "$socket" ] || fail "the running program listens nowhere"
        mv "$socket" "$work/moved.socket"
        before=$(listing)
        start_again 1 "Nudgerly is already running."
        [ "$(head -n 1 "$work/again.err")" = "Nudgerly is already running." ] ||
            fail "the unreachable start said \"$(cat "$work/again.err")\""
        [ "$(listing)" = "$before" ] || fail "the unreachable start changed the home: $(diff <(echo "$before") <(listing))"

        # Stopped, as a hung program is, the running one is reached but never answers: a start says so
        # in its box, and where nothing is drawn (offscreen) it ends by itself. The two wait out their
        # patience side by side.
        mv "$work/moved.socket" "$socket"
        kill -STOP "$program_pid"
        before=$(listing)
        hung="Nudgerly is already running. It is not responding."
        run_program QT_QPA_PLATFORM=offscreen >"$work/offscreen.log" 2>"$work/offscreen.err" </dev/null &
        offscreen=$!
        start_again 1 "$hung"
        offscreen_status=0
        wait "$offscreen" || offscreen_status=$?
        [ "$offscreen_status" -eq 1 ] || fail "the offscreen start beside a hung one ended with status $offscreen_status"
        [ "$(head -n 1 "$work/offscreen.err")" = "$hung" ] ||
            fail "the offscreen start beside a hung one said \"$(cat "$work/offscreen.err")\""
        [ "$(head -n 1 "$work/again.err")" = "$hung" ] || fail "the start beside a hung one said \"$(cat "$work/again.err")\""
        [ "$(listing)" = "$before" ] || fail "a start beside a hung one changed the home: $(diff <(echo "$before") <(listing))"
        kill -CONT "$program_pid"

        # Killed, the program leaves no lock behind: the next start runs.
        kill -KILL "$program_pid"
        wait "$program_pid" 2>/dev/null || true
        rm -f "$report"
        start_program
        wait_until "queue of the new start" '[ "$(value exposed)" = 1 ] && [ "$(value items)" -gt 0 ] 2>/dev/null'
        ;;
    demoReader)
        wait_until "program on the accessibility bus" '[ "$(heard)" -gt 0 ]'
        # From the demo's bus the accessibility bus answers and the keyring does not.
        "$demo_session" "$work" gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
            --method org.a11y.Bus.GetAddress >/dev/null || fail "the demo's bus does not reach the accessibility bus"
        if "$demo_session" "$work" gdbus call --session --dest org.freedesktop.secrets \
            --object-path /org/freedesktop/secrets --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
            fail "the demo's bus reaches the keyring"
        fi
        ;;
    hungShare)
        queue_window
        xdotool windowfocus --sync "$window"
        wait_until "window active" '[ "$(value active)" = 1 ]'
        hang_share
        # Away and back: coming back looks at the database again.
        xdotool windowunmap --sync "$window"
        wait_until "window withdrawn" '[ "$(value active)" = 0 ]'
        xdotool windowmap --sync "$window"
        xdotool windowfocus --sync "$window"
        wait_until "window active again" '[ "$(value active)" = 1 ]'
        expect_answers "after coming back with the share hung"
        expect_quick_end "while the share hangs"

        # A start over the hung share.
        rm -f "$report" "$report.ping" "$report.pong"
        pings=0
        start_program
        # Once the saved queues are taken: the start's own work is done, the look at the database is not.
        wait_until "queue of the start over the hung share" '[ "$(value exposed)" = 1 ] && [ "$(value items)" -gt 0 ] 2>/dev/null'
        expect_answers "at the start over the hung share"
        expect_quick_end "after a start over the hung share"
        unmount_share
        echo "PASS ($scenario)"
        exit 0
        ;;
    hungModel)
        mkdir "$work/models"
        hang_share "$work/models"
        start_program NUDGERLY_MODEL_PATH="$work/models/model.gguf"
        wait_until "window on screen" '[ "$(value exposed)" = 1 ]'
        expect_answers "at a start whose model file hangs"
        expect_quick_end "after a start whose model file hangs"
        unmount_share
        echo "PASS ($scenario)"
        exit 0
        ;;
    *)
        fail "unknown scenario"
        ;;
esac

# Quitting as the desktop asks: the program shuts down and ends by itself.
kill -TERM "$program_pid"
deadline=$((SECONDS + 20))
while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end within 20 s of being asked to quit"
    sleep 0.02
done
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
if [ "$scenario" = fullSettingsFreed ]; then
    # The quit wrote what the full disk had refused.
    [ "$(cat "$settings")" != "$before" ] || fail "the mark made on the full disk was not saved at quit"
fi
echo "PASS ($scenario)"
