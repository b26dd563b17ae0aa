// Command, control, message and timer ids of the main window.
#pragma once

#include "platform/win_types.h"

constexpr UINT IDC_MESSAGE_LIST = 1000;
constexpr UINT IDC_CLEAR_MESSAGES = 1001;

// Command ids must fit in 16 bits, since they travel in the low word of WM_COMMAND's wParam.
constexpr UINT ID_FILE_EXIT = 32771;
constexpr UINT ID_LED_REC = 32777;
constexpr UINT ID_LED_RECBL = 32778;
constexpr UINT ID_LED_INS = 32779;
constexpr UINT ID_LED_INSBL = 32780;
constexpr UINT ID_LED_CMD = 32781;
constexpr UINT ID_LED_CMDBL = 32782;
constexpr UINT ID_LED_OFF = 32783;
constexpr UINT ID_LED_SCAN = 32784;
constexpr UINT ID_HELP_DEVICES = 32787;
constexpr UINT ID_HELP_ABOUT = 32789;
constexpr UINT ID_HELP = 57670;

// Counted from WM_USER, where Windows starts the range for a window's own messages, so it stays
// clear of WM_COMMAND and WM_TIMER.
constexpr UINT WM_SET_HOTKEY = WM_USER + 0x580;

constexpr UINT_PTR LAMP_SCAN_TIMER = 1;
