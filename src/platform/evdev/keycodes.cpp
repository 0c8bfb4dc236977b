#include "platform/evdev/keycodes.h"

#include <array>

namespace lumatap::platform::evdev {

namespace {

// Linux evdev key code -> virtual-key code of a US 105-key keyboard (the physical
// key, whatever the active layout). Keypad digits keep their keypad codes.
constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> t{};
    t[1] = 0x1B; // Esc
    const std::uint8_t digits[] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30};
    for (int i = 0; i < 10; ++i) {
        t[2 + i] = digits[i];
    }
    t[12] = 0xBD; // minus
    t[13] = 0xBB; // equals
    t[14] = 0x08; // Backspace
    t[15] = 0x09; // Tab
    const char qwerty[] = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i) {
        t[16 + i] = static_cast<std::uint8_t>(qwerty[i]);
    }
    t[26] = 0xDB; // [
    t[27] = 0xDD; // ]
    t[28] = 0x0D; // Enter
    t[29] = 0xA2; // left Ctrl
    const char asdf[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i) {
        t[30 + i] = static_cast<std::uint8_t>(asdf[i]);
    }
    t[39] = 0xBA; // ;
    t[40] = 0xDE; // '
    t[41] = 0xC0; // `
    t[42] = 0xA0; // left Shift
    t[43] = 0xDC; // backslash
    const char zxcv[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i) {
        t[44 + i] = static_cast<std::uint8_t>(zxcv[i]);
    }
    t[51] = 0xBC; // ,
    t[52] = 0xBE; // .
    t[53] = 0xBF; // /
    t[54] = 0xA1; // right Shift
    t[55] = 0x6A; // keypad *
    t[56] = 0xA4; // left Alt
    t[57] = 0x20; // Space
    t[58] = 0x14; // Caps Lock
    for (int i = 0; i < 10; ++i) {
        t[59 + i] = static_cast<std::uint8_t>(0x70 + i); // F1..F10
    }
    t[69] = 0x90;  // Num Lock
    t[70] = 0x91;  // Scroll Lock
    t[71] = 0x67;  // keypad 7
    t[72] = 0x68;  // keypad 8
    t[73] = 0x69;  // keypad 9
    t[74] = 0x6D;  // keypad -
    t[75] = 0x64;  // keypad 4
    t[76] = 0x65;  // keypad 5
    t[77] = 0x66;  // keypad 6
    t[78] = 0x6B;  // keypad +
    t[79] = 0x61;  // keypad 1
    t[80] = 0x62;  // keypad 2
    t[81] = 0x63;  // keypad 3
    t[82] = 0x60;  // keypad 0
    t[83] = 0x6E;  // keypad .
    t[86] = 0xE2;  // the extra key left of Z on ISO keyboards
    t[87] = 0x7A;  // F11
    t[88] = 0x7B;  // F12
    t[96] = 0x0D;  // keypad Enter (Enter with the extended flag on Windows)
    t[97] = 0xA3;  // right Ctrl
    t[98] = 0x6F;  // keypad /
    t[99] = 0x2C;  // Print Screen
    t[100] = 0xA5; // right Alt (AltGr)
    t[102] = 0x24; // Home
    t[103] = 0x26; // Up
    t[104] = 0x21; // Page Up
    t[105] = 0x25; // Left
    t[106] = 0x27; // Right
    t[107] = 0x23; // End
    t[108] = 0x28; // Down
    t[109] = 0x22; // Page Down
    t[110] = 0x2D; // Insert
    t[111] = 0x2E; // Delete
    t[113] = 0xAD; // Mute
    t[114] = 0xAE; // Volume Down
    t[115] = 0xAF; // Volume Up
    t[119] = 0x13; // Pause
    t[125] = 0x5B; // left Windows
    t[126] = 0x5C; // right Windows
    t[127] = 0x5D; // Menu
    t[163] = 0xB0; // next track
    t[164] = 0xB3; // play/pause
    t[165] = 0xB1; // previous track
    t[166] = 0xB2; // stop
    for (int i = 0; i < 12; ++i) {
        t[183 + i] = static_cast<std::uint8_t>(0x7C + i); // F13..F24
    }
    return t;
}

constexpr auto kEvdevToVk = makeTable();

} // namespace

std::uint32_t vkFromEvdev(std::uint32_t code) {
    return code < kEvdevToVk.size() ? kEvdevToVk[code] : 0;
}

} // namespace lumatap::platform::evdev
