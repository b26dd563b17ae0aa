# Helpers of the driver's machine tests, beside those of lib.sh.

# wait_count FILE PATTERN N [SECONDS]: waits until N lines match the grep -E PATTERN.
wait_count() {
    _tries=$((${4:-10} * 50))
    while [ "$(grep -cE -- "$2" "$1" 2>/dev/null)" -lt "$3" ]; do
        _tries=$((_tries - 1))
        if [ "$_tries" -le 0 ]; then
            show "$1"
            fail "fewer than $3 lines matching \"$2\" in $1 within ${4:-10} s"
        fi
        usleep 20000
    done
}

# client_lines NAME: what the client got after its greeting.
client_lines() {
    grep -v '^VERSION ' "/tmp/$1.out"
}

# The three-pedal foot switch, as the shipped profile knows it.
pedal_start() {
    vdev_start pedal uinput --id 05f3:00ff --name "Foot switch" --keys KEY_F14,KEY_F15,KEY_F16
}
