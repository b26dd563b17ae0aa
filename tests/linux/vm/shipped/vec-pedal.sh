# The VEC pedal, read from its raw node (its event node sends BTN_0-BTN_2).
NAME="VEC USB Footpedal" ID=05f3:00ff PROFILE=foot-switch-05f3-00ff SOURCE=FSW
DESCRIPTOR=$VEC_3 LAMPS=
REPORTS='
01 FRWD_P
00 FRWD_R
02 PLAY_P
00 PLAY_R
04 FFWD_P
05 FRWD_P
00 FFWD_R FRWD_R
'
