# Helpers of the driver's machine tests, beside those of lib.sh.

# client_lines NAME: what the client got after its greeting.
client_lines() {
    grep -v '^VERSION ' "/tmp/$1.out"
}

# The three-pedal foot switch, as the shipped profile knows it.
pedal_start() {
    vdev_start pedal uinput --id 05f3:00ff --name "Foot switch" --keys KEY_F14,KEY_F15,KEY_F16
}
