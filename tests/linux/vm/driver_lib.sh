# Helpers of the driver's machine tests, beside those of lib.sh.

# client_lines NAME: what the client got after its greeting.
client_lines() {
    grep -v '^VERSION ' "/tmp/$1.out"
}

# The three-pedal foot switch 05f3:00ff as the kernel makes it of its report descriptor (the
# consumer page's programmable buttons, three button bits in one byte): a raw node, which the
# shipped profile reads, and an event node sending BTN_0-BTN_2. `send pedal "input 02"` holds the
# middle pedal down.
vec_pedal_start() {
    vdev_start pedal uhid --id 05f3:00ff --name "Foot switch" \
        --descriptor 050c0903a10105091901290315002501750195038102750595018103c0
}

# The same pedal as a hardware-database entry makes it, an event node sending KEY_F14-KEY_F16 (for
# the tests of a user's profile of evdev keys).
pedal_start() {
    vdev_start pedal uinput --id 05f3:00ff --name "Foot switch" --keys KEY_F14,KEY_F15,KEY_F16
}
