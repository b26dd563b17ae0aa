# SpeechOne in browser mode: its gamepad collection (its lamps stay on the vendor one).
NAME="SpeechOne" ID=0911:0c1e PROFILE=speechone-browser-0911-0c1e SOURCE=MIC
DESCRIPTOR=$GAMEPAD_16 REPORTS=$SPEECHMIKE_GAMEPAD_REPORTS LAMPS=
