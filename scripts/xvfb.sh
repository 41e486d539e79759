# shellcheck shell=bash
# Sourced by the scripts that start a program on a private X server.
# start_xvfb WORK: starts Xvfb (1024x768, unix socket only) on a display it
# picks itself, exports DISPLAY and sets xvfb_pid; the caller kills it.
# Returns non-zero, with the server's log on stderr, when it does not come up
# within 10 s.
start_xvfb() {
    local work=$1
    : >"$work/display"
    exec 3>"$work/display"
    # -noreset: between two starts of a program the server has no client, and
    # a resetting server refuses connections for a moment.
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
    # shellcheck disable=SC2034 # for the caller, which kills it
    xvfb_pid=$!
    exec 3>&-
    local _
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
        cat "$work/xvfb.log" >&2
        return 1
    fi
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
}
