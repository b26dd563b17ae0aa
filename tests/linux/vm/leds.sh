# A microphone whose lamps are evdev LEDs (uinput 0911:1000): each lamp word lights its LED and
# puts out the others, a blinking state is blinked by Tellgate, and its key reaches the client.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/opt/tellgate/config
vdev_start mic uinput --id 0911:1000 --name "LED Mic" --keys KEY_F13 --leds LED_MISC,LED_CAPSL
tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: LED Mic \(0911:1000\), profile led-mic$'
client_start client
send mic "tap KEY_F13"
wait_for /tmp/client.out '^RECORD_R$'

# The kernel passes on LED changes only, so the lamps being off at the greeting shows nothing.
send client rec
wait_for /tmp/mic.out '^led LED_MISC 1$'
send client ins
wait_for /tmp/mic.out '^led LED_CAPSL 1$'
expect_lines "$(grep '^led ' /tmp/mic.out)" "led LED_MISC 1
led LED_MISC 0
led LED_CAPSL 1" "the LEDs for rec, then ins"
send client recbl
wait_count /tmp/mic.out '^led LED_MISC 1$' 3
wait_count /tmp/mic.out '^led LED_MISC 0$' 2
send client off
wait_count /tmp/mic.out '^led LED_CAPSL 0$' 1
echo "lamps as evdev LEDs: ok"
