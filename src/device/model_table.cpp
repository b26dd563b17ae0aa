#include "device/model_table.h"

namespace {
// Rows 0-11 ask with one bit each (bits 24 and 25 unused); rows 12-20 carry the model number in
// the high word and 0x0911 in the low word.
constexpr DeviceModel kModels[] = {
    {0x00010000, "LFH 6170/210", 0},
    {0x00020000, "Serial SpeechMike Pro", 0},
    {0x00040000, "USB SpeechMike Pro 6274", 0},
    {0x00080000, "USB LFH6220", 0},
    {0x00100000, "USB LFH6212", 0},
    {0x00200000, "Classic SpeechMike 6264", 1},
    {0x00400000, "Classic SpeechMike 6264_52", 1},
    {0x00800000, "USB SpeechMike Pro 6284", 0},
    {0x04000000, "Classic SpeechMike 6164", 1},
    {0x08000000, "Classic SpeechMike 6164_52", 1},
    {0x10000000, "Classic SpeechMike 6294", 1},
    {0x20000000, "Classic SpeechMike 6294_52", 1},
    {0x148C0911, "SpeechMike II 5260 Classic (international)", 1},
    {0x148E0911, "SpeechMike II 5262 Classic (US)", 1},
    {0x14960911, "SpeechMike II 5270 Classic Plus (international)", 1},
    {0x14980911, "SpeechMike II 5272 Classic Plus (US)", 1},
    {0x149A0911, "SpeechMike II 5274 Pro", 0},
    {0x149C0911, "SpeechMike II 5276 Pro Plus", 0},
    {0x14A00911, "SpeechMike II 5280 Classic BC (international)", 1},
    {0x14A20911, "SpeechMike II 5282 Classic BC (US)", 1},
    {0x14A40911, "SpeechMike II 5284 Pro BC (US)", 0},
};
}  // namespace

std::span<const DeviceModel> ModelTable() { return kModels; }
