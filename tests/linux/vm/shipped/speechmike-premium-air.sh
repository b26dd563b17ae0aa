# SpeechMike Premium Air in HID mode: its vendor collection.
NAME="SpeechMike Premium Air" ID=0911:0c1d PROFILE=speechmike-premium-air-0911-0c1d SOURCE=MIC
DESCRIPTOR=$VENDOR_9 REPORTS=$SPEECHMIKE_REPORTS LAMPS=$VENDOR_LAMPS
