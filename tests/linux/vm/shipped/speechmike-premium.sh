# SpeechMike Premium, wired, in HID mode: its vendor collection.
NAME="SpeechMike Premium" ID=0911:0c1c PROFILE=speechmike-premium-0911-0c1c SOURCE=MIC
DESCRIPTOR=$VENDOR_9 REPORTS=$SPEECHMIKE_REPORTS LAMPS=$VENDOR_LAMPS
