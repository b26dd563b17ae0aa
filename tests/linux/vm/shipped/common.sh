# The report descriptors of the shipped devices as DEVICES.md gives them, and the reports and lamp
# writes that several devices share. Sourced by shipped.sh before each device's file.

# The hand microphones' vendor collection (usage page 0xFFA0, usage 1): 9-byte input and output
# reports, not numbered.
VENDOR_9=06a0ff0901a101150026ff007508950909018102950909019102c0
# A gamepad collection (usage page 1, usage 4): 16 buttons, a mask in bytes 0-1.
GAMEPAD_16=05010904a10105091901291015002501750195108102c0
# The PowerMic III: one collection of usage page 1, usage 0; byte 0, then a 16-bit button mask in
# bytes 1-2; a 1-byte output report (its lamp).
POWERMIC_3=05010900a101150026ff00750895010600ff09018102050919012910150025017501951081020600ff0902150026ff00750895019102c0
# The foot controls: a gamepad-like collection (usage page 1, usage 4), one byte of pedal bits.
FOOT_3=05010904a10105091901290315002501750195038102750595018103c0
FOOT_4=05010904a10105091901290415002501750195048102750495018103c0
# The VEC pedal: the consumer page's programmable buttons (usage page 0x0C, usage 3).
VEC_3=050c0903a10105091901290315002501750195038102750595018103c0

# The SpeechMike's 9-byte reports: 0x80, six bytes, then the button mask (byte 7 low, byte 8 high).
# Each line: a report, then the client lines it gives (none for a report that is no button's).
SPEECHMIKE_REPORTS='
800000000000000001 RECORD_P
800000000000000000 RECORD_R
9e0000000000000001
800000000000000002 STOP_P
94000000006401ffff
800000000000000000 STOP_R
800000000000000004 PLAY_P
800000000000000000 PLAY_R
800000000000000008 FFWD_P
800000000000000000 FFWD_R
800000000000000010 FRWD_P
800000000000000000 FRWD_R
800000000000000020 LETTEREND_P
800000000000000000 LETTEREND_R
800000000000000040 INSERT_P
800000000000000000 INSERT_R
800000000000000080
800000000000000000
800000000000002000 CMD_TRIGGER_PRESSED
800000000000000000 CMD_TRIGGER_RELEASED
800000000000000200 F1_P
830000000000000081
800000000000000000
800000000000000400 F2_P
800000000000000000
800000000000000800 F3_P
800000000000000000
800000000000001000 F4_P
800000000000000000
800000000000000100
800000000000000000
800000000000000002 STOP_P
800000000000000004 STOP_R PLAY_P
800000000000000204 F1_P
800000000000000004
800000000000000010 PLAY_R FRWD_P
800000000000000000 FRWD_R
'
# In order: each button alone, with a report of another kind between that would press or release
# buttons if it were read as one (laid down, 0x9E: byte 8 is 1; wireless and battery, 0x94, with
# bytes 7-8 all ones); Instruction (bit 15) and scan end (bit 0), which have no Tellgate button; the
# answer to 0x83 (the Premium bit and record's); the F-keys' releases, which send nothing; then a
# slide switch at stop, moved to play, F1 pressed and let go at play, the switch moved to rewind and
# let go.

# The 9-byte microphones' lamp writes (the report with its leading 0), each lamp word in turn.
VENDOR_LAMPS='
rec 000200000000000c0000
recbl 00020000000000040000
ins 00020000000000033000
insbl 00020000000000011000
cmd 000200000000000f0000
cmdbl 00020000000000050000
off 00020000000000000000
'

# Browser mode's gamepad reports of the SpeechMikes: a 16-bit mask in bytes 0-1.
SPEECHMIKE_GAMEPAD_REPORTS='
0100 FRWD_P
0000 FRWD_R
0200 PLAY_P
0000 PLAY_R
0400 FFWD_P
0000 FFWD_R
0800
0000
1000 INSERT_P
0000 INSERT_R
2000 RECORD_P
0000 RECORD_R
4000 CMD_TRIGGER_PRESSED
0000 CMD_TRIGGER_RELEASED
0002
0000
0004 F1_P
0000
0008 F2_P
0010 F3_P
0030 F4_P
0000
0040 LETTEREND_P
0000 LETTEREND_R
'
# Bit 3 (unnamed) and Instruction (bit 9) press nothing; F1-F4's releases send nothing.
