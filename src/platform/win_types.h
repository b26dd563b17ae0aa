// The handful of Windows message types and constants that the program's logic is written in.
#pragma once

#include <cstdint>

using UINT = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr int LB_ERR = -1;

// A WM_COMMAND's wParam: the command id in the low word, the notification code in the high word.
constexpr UINT LoWord(WPARAM value) { return static_cast<UINT>(value & 0xFFFF); }
constexpr UINT HiWord(WPARAM value) { return static_cast<UINT>((value >> 16) & 0xFFFF); }
