// The dictation driver's command interface (the "DictCtrl" MCI device): seven commands, their flags
// words, parameter blocks and results, and the device events it posts to the activated window.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

class Dialog;

constexpr std::uint32_t MCI_OPEN = 0x0803;
constexpr std::uint32_t MCI_CLOSE = 0x0804;
constexpr std::uint32_t MCI_DICT_ACTIVATE = 0x0C00;
constexpr std::uint32_t MCI_DICT_DEACTIVATE = 0x0C01;
constexpr std::uint32_t MCI_DICT_SET_LED = 0x0C03;
constexpr std::uint32_t MCI_DICT_QUERY_DEVICE = 0x0C04;
constexpr std::uint32_t MCI_DICT_DIRECT_MODE = 0x0C05;

constexpr std::uint32_t MCI_OPEN_SHAREABLE = 0x0100;
constexpr std::uint32_t MCI_OPEN_TYPE = 0x2000;
constexpr std::uint32_t MCI_DICT_LED_STATE = 0x00010000;
constexpr std::uint32_t MCI_DICT_DIRECT_MODE_ON = 0x00022000;
constexpr std::uint32_t MCI_DICT_DIRECT_MODE_OFF = 0x00024000;

constexpr std::uint32_t MCIERR_INVALID_DEVICE_ID = 257;
constexpr std::uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr std::uint32_t MCIERR_PSPCTRL_NOT_INSTALLED = 622;
constexpr std::uint32_t MCIERR_PSPCTRL_SET_SERIALPORTNR = 623;
constexpr std::uint32_t MCIERR_PSPCTRL_SET_DIRECT_MODE = 625;

// Lamp states of MCI_DICT_SET_LED.
constexpr std::uint32_t LED_OFF = 1;
constexpr std::uint32_t LED_INS = 6;
constexpr std::uint32_t LED_REC = 7;
constexpr std::uint32_t LED_INS_BLINK = 8;
constexpr std::uint32_t LED_REC_BLINK = 9;
constexpr std::uint32_t LED_CMD = 10;
constexpr std::uint32_t LED_CMD_BLINK = 11;

// The private message of device events; lParam: source << 16 | event code.
constexpr UINT WM_DICT_NOTIFY = WM_USER + 0x300;
// The lParam of WM_DICT_NOTIFY for one event of a source.
inline LPARAM DictNotifyParam(std::uint16_t source, std::uint16_t code) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(source) << 16) | code);
}

// The parameter blocks of all seven commands in one: each command fills or reads only its fields.
struct MciBlock {
    std::uintptr_t callback = 0;       // first word; MCI_DICT_ACTIVATE: the window (a Dialog*)
    std::uint32_t value = 0;           // second word: lamp state in, query answer out
    const char* deviceType = nullptr;  // MCI_OPEN in
    std::uint32_t deviceId = 0;        // MCI_OPEN out
};

class DictDriver {
  public:
    virtual ~DictDriver() = default;
    // mciSendCommand: 0 on success, else the MCI error code in the low 16 bits.
    virtual std::uint32_t SendCommand(std::uint32_t deviceId, std::uint32_t command,
                                      std::uint32_t flags, MciBlock* block) = 0;
};

}  // namespace platform
