# Helpers for the scripts that run in the virtual machine (busybox sh). A script sources this file:
#   . /opt/tellgate/lib.sh
# Every wait is bounded, by default at 30 s, which only a hang reaches even under emulation on a
# loaded host; a failed check prints what was seen and ends the script with status 1.
# Background programs keep their lines in /tmp/NAME.out and take commands from the FIFO
# /tmp/NAME.in, which they hold open for reading and writing, so that each send is one echo.

# Ends the script as failed, with a message.
fail() {
    echo "FAIL: $*"
    exit 1
}

# Prints a file's lines indented, to show what a process said.
show() {
    echo "--- $1:"
    sed 's/^/  | /' "$1" 2>/dev/null
}

# wait_for FILE PATTERN [SECONDS]: waits until a line of FILE matches the extended regular
# expression PATTERN (default bound 30 s).
wait_for() {
    _file=$1 _pattern=$2 _tries=$((${3:-30} * 50))
    while [ "$_tries" -gt 0 ]; do
        grep -qE -- "$_pattern" "$_file" 2>/dev/null && return 0
        usleep 20000
        _tries=$((_tries - 1))
    done
    show "$_file"
    fail "no line matching \"$_pattern\" in $_file within ${3:-30} s"
}

# wait_count FILE PATTERN COUNT [SECONDS]: waits until COUNT lines of FILE match PATTERN (default
# bound 30 s).
wait_count() {
    _file=$1 _pattern=$2 _count=$3 _tries=$((${4:-30} * 50))
    while [ "$(grep -cE -- "$_pattern" "$_file" 2>/dev/null)" -lt "$_count" ]; do
        _tries=$((_tries - 1))
        if [ "$_tries" -le 0 ]; then
            show "$_file"
            fail "fewer than $_count lines matching \"$_pattern\" in $_file within ${4:-30} s"
        fi
        usleep 20000
    done
}

# as_user USER COMMAND [ARG]...: runs COMMAND as USER (nobody, say), with that user's
# XDG_RUNTIME_DIR (/run/user/UID, made if missing) and a HOME of its own under /tmp.
as_user() {
    _uid=$(id -u "$1") || fail "no user $1"
    mkdir -p "/run/user/$_uid" "/tmp/home-$1"
    chown "$1" "/run/user/$_uid" "/tmp/home-$1"
    chmod 700 "/run/user/$_uid"
    _user=$1
    shift
    # After "--" busybox su takes the words as they are: the first as $0, the rest as $@.
    su -s /bin/sh "$_user" -c "export XDG_RUNTIME_DIR=/run/user/$_uid HOME=/tmp/home-$_user; exec \"\$0\" \"\$@\"" -- "$@"
}

# expect_lines ACTUAL EXPECTED WHAT: compares two texts line by line.
expect_lines() {
    [ "$1" = "$2" ] && return 0
    echo "--- expected $3:"
    echo "$2" | sed 's/^/  | /'
    echo "--- got:"
    echo "$1" | sed 's/^/  | /'
    fail "$3 differ"
}

# start NAME COMMAND [ARG]...: runs COMMAND in the background with its output (both streams) in
# /tmp/NAME.out and its standard input from the FIFO /tmp/NAME.in; its process id is in
# /tmp/NAME.pid.
start() {
    _name=$1
    shift
    rm -f "/tmp/$_name.in"
    mkfifo "/tmp/$_name.in"
    : >"/tmp/$_name.out"
    "$@" <>"/tmp/$_name.in" >"/tmp/$_name.out" 2>&1 &
    echo $! >"/tmp/$_name.pid"
}

# send NAME LINE: one line to the standard input of a program started with start.
send() {
    echo "$2" >"/tmp/$1.in"
}

# finish NAME [SECONDS]: waits for a program started with start to end (default bound 30 s) and
# returns its exit status; a program still running after the bound is killed and fails the script.
finish() {
    _pid=$(cat "/tmp/$1.pid")
    _tries=$((${2:-30} * 50))
    while kill -0 "$_pid" 2>/dev/null; do
        _tries=$((_tries - 1))
        if [ "$_tries" -le 0 ]; then
            kill -9 "$_pid"
            show "/tmp/$1.out"
            fail "$1 did not end within ${2:-30} s"
        fi
        usleep 20000
    done
    wait "$_pid"
}

# vdev_start NAME vdev-ARG...: starts vdev (uinput, uhid or read) and waits for its "ready" line.
vdev_start() {
    _name=$1
    shift
    start "$_name" vdev "$@"
    wait_for "/tmp/$_name.out" '^ready'
}

# node NAME KIND: the node that vdev NAME announced on its line "KIND NODE" (event, hidraw).
node() {
    sed -n "s|^$2 ||p" "/tmp/$1.out" | head -n 1
}

# events NAME: the event lines of vdev read NAME, without its "ready" line.
events() {
    grep -v '^ready ' "/tmp/$1.out"
}

# tellgate_start [ARG]...: starts tellgate --headless ARG... as "tellgate" (log in
# /tmp/tellgate.out) and waits until it waits for a client. The machine is its own world, so the
# default port 17443 is free.
tellgate_start() {
    start tellgate tellgate --headless "$@"
    wait_for /tmp/tellgate.out '^----- Waiting for client to connect'
}

# client_start NAME: a TCP client of Tellgate (busybox nc), started with start; waits for the
# greeting. Lines Tellgate sends land in /tmp/NAME.out; send NAME LINE talks to it.
client_start() {
    start "$1" nc 127.0.0.1 "${TELLGATE_PORT:-17443}"
    wait_for "/tmp/$1.out" '^VERSION '
}
