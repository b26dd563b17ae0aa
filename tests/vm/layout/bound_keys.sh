# The named and media keys of the settings' [buttons] reach a real kernel through --keys uinput:
# with no client connected, each bound button's press and release come to the virtual keyboard's
# event node as those keys, a held shortcut's modifier down before its key and up after it.
. /opt/tellgate/lib.sh

mkdir -p /opt/tellgate/xkb
tar -xf /opt/tellgate/xkb.tar -C /opt/tellgate/xkb || fail "cannot unpack the keymaps"
export XKB_CONFIG_ROOT=/opt/tellgate/xkb/xkb
export XDG_CONFIG_HOME=/tmp/config
mkdir -p /tmp/config/tellgate
cat >/tmp/config/tellgate/tellgate.toml <<'TOML'
[buttons]
f1 = "playpause"
f2 = { shortcut = "left+ctrl", hold = true }
f3 = "pagedown"
f4 = "f13"
eol = "next"
TOML

tellgate_start --keys uinput --layout us
vdev_start keyboard read --name "Tellgate virtual keyboard" --count 12 --timeout 30
for button in f1 f2 f3 f4 eol; do
    tellgate sim press "$button" || fail "tellgate sim press $button failed"
    tellgate sim release "$button" || fail "tellgate sim release $button failed"
done
finish keyboard 30 || { show /tmp/keyboard.out; show /tmp/tellgate.out; fail "the keyboard typed too little"; }
expect_lines "$(events keyboard)" "KEY_PLAYPAUSE 1
KEY_PLAYPAUSE 0
KEY_LEFTCTRL 1
KEY_LEFT 1
KEY_LEFT 0
KEY_LEFTCTRL 0
KEY_PAGEDOWN 1
KEY_PAGEDOWN 0
KEY_F13 1
KEY_F13 0
KEY_NEXTSONG 1
KEY_NEXTSONG 0" "the keys of the bound buttons"
echo "named and media keys through uinput: ok"
