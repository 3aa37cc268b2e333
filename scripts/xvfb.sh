# A private X server for the shell: sourced by scripts/run and by the
# autopkgtest debian/tests/viewer (POSIX sh, so that both can). The C++ tests
# and benchmarks have theirs in tests/support/Xvfb.*.
#
#   xvfb_start WIDTHxHEIGHTxDEPTH DIR
#       starts Xvfb on a display number of its own choosing, its FIFO and
#       log in DIR, and returns once it accepts connections (it writes its
#       number then; up to XVFB_WAIT seconds, default 60) or once it has
#       ended; exports DISPLAY. On failure it prints why, with the log, and
#       returns 1.
#   xvfb_stop
#       ends it (SIGTERM, which lets it remove its socket) and waits for it.

xvfb_pid=

xvfb_start() { # screen, dir
    xvfb_log=$2/xvfb.log
    _xvfb_fifo=$2/xvfb.display
    rm -f "$_xvfb_fifo"
    mkfifo "$_xvfb_fifo" || return 1
    Xvfb -displayfd 4 -screen 0 "$1" -nolisten tcp -noreset 4>"$_xvfb_fifo" 2>"$xvfb_log" &
    xvfb_pid=$!
    # The number comes once the server is ready; the FIFO's end once it has
    # ended (or never started).
    _xvfb_number=$(timeout "${XVFB_WAIT:-60}" head -n 1 "$_xvfb_fifo") || _xvfb_number=
    rm -f "$_xvfb_fifo"
    case $_xvfb_number in
    '' | *[!0-9]*)
        echo "Xvfb did not start (screen $1); its log $xvfb_log:" >&2
        tail -n 20 "$xvfb_log" >&2
        xvfb_stop
        return 1
        ;;
    esac
    DISPLAY=:$_xvfb_number
    export DISPLAY
}

xvfb_stop() {
    [ -n "$xvfb_pid" ] || return 0
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}
