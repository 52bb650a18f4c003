# Sourced by the checks that run something live through JACK: a JACK server of
# the check's own, with its dummy driver (no sound card needed), named so that
# it is never a user's own server, and a work folder that is the check's HOME.
# start_private_jack_server starts it and waits for it; stop_private_jack_server
# ends it and removes the folder (call it from the check's EXIT trap).
# start_jack_client runs the program the check watches in the background;
# stop_client_and_private_jack_server ends it, then the server.

work="$(mktemp -d)"
export HOME="$work"
# One name per check, the same at every run: JACK keeps each server's row in
# its table in /dev/shm until the server stops, and the row of a server that
# was killed outright (a check stopped by a time-out, or a machine's
# processes ended at once) is taken back only by a server of the same name,
# so the next run of the same check reclaims it. (Two runs of one check at
# the same time on one machine would meet; the suite runs each check once.)
export JACK_DEFAULT_SERVER="kestrane-test-$(basename "$0" .sh)"
export JACK_NO_AUDIO_RESERVATION=1
jackd_pid=""

# The server answers once a client can connect to it: jack_lsp connects and
# never starts a server itself (jack_wait, which did this, left jackd2 with
# Debian 13). Asked again every tenth of a second, for up to ten seconds.
private_jack_server_answers() {
    JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1
}

# The table has room for eight servers: rows that servers of other names left
# when they were killed (older checks named theirs by process) can fill it, and
# then no server starts. When no JACK server runs at all, the table holds
# nothing live, so it is removed (with the semaphores our checks' servers
# left) and made anew by the next server.
forget_dead_jack_servers() {
    pgrep -x jackd >/dev/null 2>&1 && return 1
    rm -f /dev/shm/jack-shm-registry /dev/shm/jack_sem.*_kestrane-test-*
}

start_jackd() {
    jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
}

start_private_jack_server() {
    local tries=0 table_made_anew=""
    start_jackd
    until private_jack_server_answers; do
        if [ -z "$table_made_anew" ] && ! kill -0 "$jackd_pid" 2>/dev/null \
            && grep -q "Too many servers already active" "$work/jackd.log" && forget_dead_jack_servers; then
            echo "JACK's table of servers was full of servers no longer running: made anew" >&2
            table_made_anew=yes
            start_jackd
            continue
        fi
        tries=$((tries + 1))
        if [ "$tries" -ge 100 ] || ! kill -0 "$jackd_pid" 2>/dev/null; then
            cat "$work/jackd.log" >&2
            echo "FAIL: no JACK server" >&2
            exit 1
        fi
        sleep 0.1
    done
}

stop_private_jack_server() {
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null || true
    rm -rf "$work"
}

client_pid=""

start_jack_client() {  # LOG COMMAND [ARGS...]: the program in the background, its output in LOG
    local log="$1"
    shift
    "$@" >"$log" 2>&1 &
    client_pid=$!
}

stop_client_and_private_jack_server() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null || true
    stop_private_jack_server
}
