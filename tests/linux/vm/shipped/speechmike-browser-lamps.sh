# A SpeechMike in browser mode: its vendor collection, which sets the lamps and has no buttons.
NAME="SpeechMike" ID=0911:0fa0 PROFILE=speechmike-browser-lamps-0911-0fa0 SOURCE=MIC
DESCRIPTOR=$VENDOR_9 REPORTS= LAMPS=$VENDOR_LAMPS
