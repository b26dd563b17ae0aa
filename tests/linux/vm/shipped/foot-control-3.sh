# The 3-pedal foot control: byte 0 the pedals held; two at once, and a fourth bit it has no pedal
# for.
NAME="Foot Control" ID=0911:1844 PROFILE=foot-control-0911-1844 SOURCE=FSW
DESCRIPTOR=$FOOT_3 LAMPS=
REPORTS='
01 FRWD_P
00 FRWD_R
02 PLAY_P
00 PLAY_R
04 FFWD_P
00 FFWD_R
06 FFWD_P PLAY_P
02 FFWD_R
03 FRWD_P
00 FRWD_R PLAY_R
08
00
02 PLAY_P
00 PLAY_R
'
