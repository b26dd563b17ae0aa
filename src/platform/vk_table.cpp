/*
 * Ties Windows virtual-key codes to X keysyms and Linux key codes in one constant table, each row
 * in the order code, keysym, evdev code. FindVirtualKey looks up a single row, while VirtualKeys
 * hands out the whole table, which KeyPositions::ForLayout walks to find where a layout puts each
 * character. IsModifierKey works from its own list of codes and does not read the table. Nothing
 * here changes at run time, so the functions need no set-up and no order of calls. Letter rows
 * hold the lower-case keysym, because the layout search compares it with a key's unshifted level.
 */
#include "platform/vk_table.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>

namespace platform {
namespace {

// The generic modifiers (VK_SHIFT, VK_CONTROL, VK_MENU) are the left keys, as Windows types them.
// VK_EXECUTE has an X keysym but no Linux key.
constexpr VirtualKey kVirtualKeys[] = {
    {0x41, XK_a, KEY_A},                              // 'A'
    {0x42, XK_b, KEY_B},                              // 'B'
    {0x43, XK_c, KEY_C},                              // 'C'
    {0x44, XK_d, KEY_D},                              // 'D'
    {0x45, XK_e, KEY_E},                              // 'E'
    {0x46, XK_f, KEY_F},                              // 'F'
    {0x47, XK_g, KEY_G},                              // 'G'
    {0x48, XK_h, KEY_H},                              // 'H'
    {0x49, XK_i, KEY_I},                              // 'I'
    {0x4A, XK_j, KEY_J},                              // 'J'
    {0x4B, XK_k, KEY_K},                              // 'K'
    {0x4C, XK_l, KEY_L},                              // 'L'
    {0x4D, XK_m, KEY_M},                              // 'M'
    {0x4E, XK_n, KEY_N},                              // 'N'
    {0x4F, XK_o, KEY_O},                              // 'O'
    {0x50, XK_p, KEY_P},                              // 'P'
    {0x51, XK_q, KEY_Q},                              // 'Q'
    {0x52, XK_r, KEY_R},                              // 'R'
    {0x53, XK_s, KEY_S},                              // 'S'
    {0x54, XK_t, KEY_T},                              // 'T'
    {0x55, XK_u, KEY_U},                              // 'U'
    {0x56, XK_v, KEY_V},                              // 'V'
    {0x57, XK_w, KEY_W},                              // 'W'
    {0x58, XK_x, KEY_X},                              // 'X'
    {0x59, XK_y, KEY_Y},                              // 'Y'
    {0x5A, XK_z, KEY_Z},                              // 'Z'
    {0x30, XK_0, KEY_0},                              // '0'
    {0x31, XK_1, KEY_1},                              // '1'
    {0x32, XK_2, KEY_2},                              // '2'
    {0x33, XK_3, KEY_3},                              // '3'
    {0x34, XK_4, KEY_4},                              // '4'
    {0x35, XK_5, KEY_5},                              // '5'
    {0x36, XK_6, KEY_6},                              // '6'
    {0x37, XK_7, KEY_7},                              // '7'
    {0x38, XK_8, KEY_8},                              // '8'
    {0x39, XK_9, KEY_9},                              // '9'
    {0x70, XK_F1, KEY_F1},                            // VK_F1
    {0x71, XK_F2, KEY_F2},                            // VK_F2
    {0x72, XK_F3, KEY_F3},                            // VK_F3
    {0x73, XK_F4, KEY_F4},                            // VK_F4
    {0x74, XK_F5, KEY_F5},                            // VK_F5
    {0x75, XK_F6, KEY_F6},                            // VK_F6
    {0x76, XK_F7, KEY_F7},                            // VK_F7
    {0x77, XK_F8, KEY_F8},                            // VK_F8
    {0x78, XK_F9, KEY_F9},                            // VK_F9
    {0x79, XK_F10, KEY_F10},                          // VK_F10
    {0x7A, XK_F11, KEY_F11},                          // VK_F11
    {0x7B, XK_F12, KEY_F12},                          // VK_F12
    {0x7C, XK_F13, KEY_F13},                          // VK_F13
    {0x7D, XK_F14, KEY_F14},                          // VK_F14
    {0x7E, XK_F15, KEY_F15},                          // VK_F15
    {0x7F, XK_F16, KEY_F16},                          // VK_F16
    {0x80, XK_F17, KEY_F17},                          // VK_F17
    {0x81, XK_F18, KEY_F18},                          // VK_F18
    {0x82, XK_F19, KEY_F19},                          // VK_F19
    {0x83, XK_F20, KEY_F20},                          // VK_F20
    {0x84, XK_F21, KEY_F21},                          // VK_F21
    {0x85, XK_F22, KEY_F22},                          // VK_F22
    {0x86, XK_F23, KEY_F23},                          // VK_F23
    {0x87, XK_F24, KEY_F24},                          // VK_F24
    {0x08, XK_BackSpace, KEY_BACKSPACE},              // VK_BACK
    {0x09, XK_Tab, KEY_TAB},                          // VK_TAB
    {0x0C, XK_Clear, KEY_CLEAR},                      // VK_CLEAR
    {0x0D, XK_Return, KEY_ENTER},                     // VK_RETURN
    {0x10, XK_Shift_L, KEY_LEFTSHIFT},                // VK_SHIFT
    {0x11, XK_Control_L, KEY_LEFTCTRL},               // VK_CONTROL
    {0x12, XK_Alt_L, KEY_LEFTALT},                    // VK_MENU
    {0x13, XK_Pause, KEY_PAUSE},                      // VK_PAUSE
    {0x14, XK_Caps_Lock, KEY_CAPSLOCK},               // VK_CAPITAL
    {0x1B, XK_Escape, KEY_ESC},                       // VK_ESCAPE
    {0x20, XK_space, KEY_SPACE},                      // VK_SPACE
    {0x21, XK_Prior, KEY_PAGEUP},                     // VK_PRIOR
    {0x22, XK_Next, KEY_PAGEDOWN},                    // VK_NEXT
    {0x23, XK_End, KEY_END},                          // VK_END
    {0x24, XK_Home, KEY_HOME},                        // VK_HOME
    {0x25, XK_Left, KEY_LEFT},                        // VK_LEFT
    {0x26, XK_Up, KEY_UP},                            // VK_UP
    {0x27, XK_Right, KEY_RIGHT},                      // VK_RIGHT
    {0x28, XK_Down, KEY_DOWN},                        // VK_DOWN
    {0x29, XK_Select, KEY_SELECT},                    // VK_SELECT
    {0x2B, XK_Execute, 0},                            // VK_EXECUTE
    {0x2C, XK_Print, KEY_SYSRQ},                      // VK_SNAPSHOT
    {0x2D, XK_Insert, KEY_INSERT},                    // VK_INSERT
    {0x2E, XK_Delete, KEY_DELETE},                    // VK_DELETE
    {0x2F, XK_Help, KEY_HELP},                        // VK_HELP
    {0x5B, XK_Super_L, KEY_LEFTMETA},                 // VK_LWIN
    {0x5C, XK_Super_R, KEY_RIGHTMETA},                // VK_RWIN
    {0x5D, XK_Menu, KEY_COMPOSE},                     // VK_APPS
    {0x5F, XF86XK_Sleep, KEY_SLEEP},                  // VK_SLEEP
    {0x60, XK_KP_0, KEY_KP0},                         // VK_NUMPAD0
    {0x61, XK_KP_1, KEY_KP1},                         // VK_NUMPAD1
    {0x62, XK_KP_2, KEY_KP2},                         // VK_NUMPAD2
    {0x63, XK_KP_3, KEY_KP3},                         // VK_NUMPAD3
    {0x64, XK_KP_4, KEY_KP4},                         // VK_NUMPAD4
    {0x65, XK_KP_5, KEY_KP5},                         // VK_NUMPAD5
    {0x66, XK_KP_6, KEY_KP6},                         // VK_NUMPAD6
    {0x67, XK_KP_7, KEY_KP7},                         // VK_NUMPAD7
    {0x68, XK_KP_8, KEY_KP8},                         // VK_NUMPAD8
    {0x69, XK_KP_9, KEY_KP9},                         // VK_NUMPAD9
    {0x6A, XK_KP_Multiply, KEY_KPASTERISK},           // VK_MULTIPLY
    {0x6B, XK_KP_Add, KEY_KPPLUS},                    // VK_ADD
    {0x6C, XK_KP_Separator, KEY_KPCOMMA},             // VK_SEPARATOR
    {0x6D, XK_KP_Subtract, KEY_KPMINUS},              // VK_SUBTRACT
    {0x6E, XK_KP_Decimal, KEY_KPDOT},                 // VK_DECIMAL
    {0x6F, XK_KP_Divide, KEY_KPSLASH},                // VK_DIVIDE
    {0x90, XK_Num_Lock, KEY_NUMLOCK},                 // VK_NUMLOCK
    {0x91, XK_Scroll_Lock, KEY_SCROLLLOCK},           // VK_SCROLL
    {0xA0, XK_Shift_L, KEY_LEFTSHIFT},                // VK_LSHIFT
    {0xA1, XK_Shift_R, KEY_RIGHTSHIFT},               // VK_RSHIFT
    {0xA2, XK_Control_L, KEY_LEFTCTRL},               // VK_LCONTROL
    {0xA3, XK_Control_R, KEY_RIGHTCTRL},              // VK_RCONTROL
    {0xA4, XK_Alt_L, KEY_LEFTALT},                    // VK_LMENU
    {0xA5, XK_Alt_R, KEY_RIGHTALT},                   // VK_RMENU
    {0xA6, XF86XK_Back, KEY_BACK},                    // VK_BROWSER_BACK
    {0xA7, XF86XK_Forward, KEY_FORWARD},              // VK_BROWSER_FORWARD
    {0xA8, XF86XK_Reload, KEY_REFRESH},               // VK_BROWSER_REFRESH
    {0xA9, XF86XK_Stop, KEY_STOP},                    // VK_BROWSER_STOP
    {0xAA, XF86XK_Search, KEY_SEARCH},                // VK_BROWSER_SEARCH
    {0xAB, XF86XK_Favorites, KEY_BOOKMARKS},          // VK_BROWSER_FAVORITES
    {0xAC, XF86XK_HomePage, KEY_HOMEPAGE},            // VK_BROWSER_HOME
    {0xAD, XF86XK_AudioMute, KEY_MUTE},               // VK_VOLUME_MUTE
    {0xAE, XF86XK_AudioLowerVolume, KEY_VOLUMEDOWN},  // VK_VOLUME_DOWN
    {0xAF, XF86XK_AudioRaiseVolume, KEY_VOLUMEUP},    // VK_VOLUME_UP
    {0xB0, XF86XK_AudioNext, KEY_NEXTSONG},           // VK_MEDIA_NEXT_TRACK
    {0xB1, XF86XK_AudioPrev, KEY_PREVIOUSSONG},       // VK_MEDIA_PREV_TRACK
    {0xB2, XF86XK_AudioStop, KEY_STOPCD},             // VK_MEDIA_STOP
    {0xB3, XF86XK_AudioPlay, KEY_PLAYPAUSE},          // VK_MEDIA_PLAY_PAUSE
    {0xB4, XF86XK_Mail, KEY_MAIL},                    // VK_LAUNCH_MAIL
    {0xB7, XF86XK_Calculator, KEY_CALC},              // VK_LAUNCH_APP2
    {0xBA, XK_semicolon, KEY_SEMICOLON},              // VK_OEM_1
    {0xBB, XK_equal, KEY_EQUAL},                      // VK_OEM_PLUS
    {0xBC, XK_comma, KEY_COMMA},                      // VK_OEM_COMMA
    {0xBD, XK_minus, KEY_MINUS},                      // VK_OEM_MINUS
    {0xBE, XK_period, KEY_DOT},                       // VK_OEM_PERIOD
    {0xBF, XK_slash, KEY_SLASH},                      // VK_OEM_2
    {0xC0, XK_grave, KEY_GRAVE},                      // VK_OEM_3
    {0xDB, XK_bracketleft, KEY_LEFTBRACE},            // VK_OEM_4
    {0xDC, XK_backslash, KEY_BACKSLASH},              // VK_OEM_5
    {0xDD, XK_bracketright, KEY_RIGHTBRACE},          // VK_OEM_6
    {0xDE, XK_apostrophe, KEY_APOSTROPHE},            // VK_OEM_7
    {0xE2, XK_less, KEY_102ND},                       // VK_OEM_102
};

}  // namespace

// Compares the code with each row in turn. The rows are grouped by kind, not sorted by code (0x41
// comes first, then 0x30, then 0x70), so a binary search would miss keys. Callers have two cases
// to tell apart: 0xB5 has no row and gives nullptr, while 0x2B gives a row whose evdev code is 0,
// a key known to X but without a Linux code. The pointer leads into the constant table, so it
// stays valid for the whole run and must not be freed.
const VirtualKey* FindVirtualKey(std::uint16_t virtualKey) {
    const auto* end = std::end(kVirtualKeys);
    // Each code stands in one row only, so the first match is the only one. The reverse does not
    // hold: 0x10 and 0xA0 both carry XK_Shift_L and KEY_LEFTSHIFT, so a keysym or a Linux code
    // does not lead back to a single virtual-key code.
    const auto* row =
        std::find_if(std::begin(kVirtualKeys), end,
                     [virtualKey](const VirtualKey& key) { return key.virtualKey == virtualKey; });
    // The end pointer lies past the last row and must not be read, so it becomes nullptr, which a
    // caller can test.
    return row == end ? nullptr : row;
}

// The span views the table itself without copying it and takes its length from the array, so a row
// added above reaches the callers with no other change. ForLayout moves only rows with a keysym
// from 0x21 to 0x7E and a Linux code. On a German layout, for instance, the row for 0x5A ('Z',
// keysym 0x7A) goes from KEY_Z, 44, to KEY_Y, 21, where that layout has its z. The space row
// (keysym 0x20) and the keypad rows (keysyms above 0x7E) are left out of that search.
std::span<const VirtualKey> VirtualKeys() { return kVirtualKeys; }

// Lets a backend report a lost shortcut once. When Ctrl+C cannot be typed, 0xA2 gives true and is
// passed over in silence, then 0x43 gives false and brings the message. The codes are listed by
// hand, so a modifier row added to the table must be added here as well, or its press would bring
// a message of its own.
bool IsModifierKey(std::uint16_t virtualKey) {
    switch (virtualKey) {
        // 0x10 to 0x12 are Shift, Ctrl and Alt with no side given; the table types them as the
        // left keys.
        case 0x10:
        case 0x11:
        case 0x12:
        // The left and right Windows keys. 0x5D, right after them, is the menu key: it types
        // something by itself and so is not listed.
        case 0x5B:
        case 0x5C:
        // 0xA0 to 0xA5 are the sided Shift, Ctrl and Alt, in pairs with the left key first.
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3:
        case 0xA4:
        case 0xA5:
            return true;
        // The lock keys (0x14, 0x90, 0x91) end up here, and so do codes that have no row in the
        // table, so a backend still reports those when it drops them.
        default:
            return false;
    }
}

}  // namespace platform
