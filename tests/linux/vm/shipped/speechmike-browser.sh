# A SpeechMike in browser mode: its gamepad collection.
NAME="SpeechMike" ID=0911:0fa0 PROFILE=speechmike-browser-0911-0fa0 SOURCE=MIC
DESCRIPTOR=$GAMEPAD_16 REPORTS=$SPEECHMIKE_GAMEPAD_REPORTS LAMPS=
