#include "core/keys.h"
#include "platform/evdev/keycodes.h"
#include "platform/x11/keycodes.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <map>
#include <set>

using lumatap::platform::evdev::vkFromEvdev;
using lumatap::platform::x11::vkFromKeycode;

// X keycodes of a standard keyboard (evdev + 8) and the virtual-key codes they must give.
TEST(X11Keycodes, StandardKeys) {
    const std::map<std::uint32_t, std::uint32_t> cases = {
        {38, 0x41},  {56, 0x42},  {24, 0x51},  {10, 0x31},  {19, 0x30},  {9, 0x1B},   {49, 0xC0},
        {20, 0xBD},  {21, 0xBB},  {22, 0x08},  {23, 0x09},  {34, 0xDB},  {35, 0xDD},  {51, 0xDC},
        {66, 0x14},  {47, 0xBA},  {48, 0xDE},  {36, 0x0D},  {50, 0xA0},  {62, 0xA1},  {37, 0xA2},
        {105, 0xA3}, {64, 0xA4},  {108, 0xA5}, {133, 0x5B}, {134, 0x5C}, {135, 0x5D}, {65, 0x20},
        {59, 0xBC},  {60, 0xBE},  {61, 0xBF},  {67, 0x70},  {76, 0x79},  {95, 0x7A},  {96, 0x7B},
        {113, 0x25}, {114, 0x27}, {111, 0x26}, {116, 0x28}, {119, 0x2E}, {118, 0x2D}, {110, 0x24},
        {115, 0x23}, {112, 0x21}, {117, 0x22}, {90, 0x60},  {81, 0x69},  {87, 0x61},  {104, 0x0D},
        {106, 0x6F}, {63, 0x6A},  {82, 0x6D},  {86, 0x6B},  {91, 0x6E},  {77, 0x90},  {94, 0xE2},
        {107, 0x2C}, {127, 0x13}, {78, 0x91},
    };
    for (const auto& [keycode, vk] : cases) {
        EXPECT_EQ(vkFromKeycode(keycode), vk) << "keycode " << keycode;
    }
}

TEST(X11Keycodes, EveryPositionedKeyIsReachable) {
    std::set<std::uint32_t> reachable;
    for (std::uint32_t k = 0; k < 300; ++k) {
        reachable.insert(vkFromKeycode(k));
    }
    for (const auto& entry : lumatap::keys::kKeyTable) {
        EXPECT_TRUE(reachable.contains(entry.code)) << "vk " << entry.code;
    }
}

TEST(X11Keycodes, OutOfRangeAndUnknownGiveZero) {
    for (std::uint32_t k : {0u, 7u, 8u, 255u + 8u, 264u, 100000u}) {
        EXPECT_EQ(vkFromKeycode(k), 0u) << k;
    }
}

// Every key with a place on the band, by the kernel's name for it: the kernel-device
// backend and the X11 backend (whose keycodes are the kernel's + 8) must call it the same.
TEST(LinuxKeycodes, BothBackendsNameEveryPositionedKeyAlike) {
    const std::map<std::uint32_t, unsigned> kernelCode = {
        {0xC0, KEY_GRAVE},      {0x31, KEY_1},          {0x32, KEY_2},
        {0x33, KEY_3},          {0x34, KEY_4},          {0x35, KEY_5},
        {0x36, KEY_6},          {0x37, KEY_7},          {0x38, KEY_8},
        {0x39, KEY_9},          {0x30, KEY_0},          {0xBD, KEY_MINUS},
        {0xBB, KEY_EQUAL},      {0x08, KEY_BACKSPACE},  {0x09, KEY_TAB},
        {0x51, KEY_Q},          {0x57, KEY_W},          {0x45, KEY_E},
        {0x52, KEY_R},          {0x54, KEY_T},          {0x59, KEY_Y},
        {0x55, KEY_U},          {0x49, KEY_I},          {0x4F, KEY_O},
        {0x50, KEY_P},          {0xDB, KEY_LEFTBRACE},  {0xDD, KEY_RIGHTBRACE},
        {0xDC, KEY_BACKSLASH},  {0x14, KEY_CAPSLOCK},   {0x41, KEY_A},
        {0x53, KEY_S},          {0x44, KEY_D},          {0x46, KEY_F},
        {0x47, KEY_G},          {0x48, KEY_H},          {0x4A, KEY_J},
        {0x4B, KEY_K},          {0x4C, KEY_L},          {0xBA, KEY_SEMICOLON},
        {0xDE, KEY_APOSTROPHE}, {0x0D, KEY_ENTER},      {0xA0, KEY_LEFTSHIFT},
        {0x5A, KEY_Z},          {0x58, KEY_X},          {0x43, KEY_C},
        {0x56, KEY_V},          {0x42, KEY_B},          {0x4E, KEY_N},
        {0x4D, KEY_M},          {0xBC, KEY_COMMA},      {0xBE, KEY_DOT},
        {0xBF, KEY_SLASH},      {0xA1, KEY_RIGHTSHIFT}, {0xA2, KEY_LEFTCTRL},
        {0xA4, KEY_LEFTALT},    {0x5B, KEY_LEFTMETA},   {0x20, KEY_SPACE},
        {0x5C, KEY_RIGHTMETA},  {0xA5, KEY_RIGHTALT},   {0xA3, KEY_RIGHTCTRL},
        {0x25, KEY_LEFT},       {0x27, KEY_RIGHT},      {0x28, KEY_DOWN},
        {0x26, KEY_UP},         {0x70, KEY_F1},         {0x71, KEY_F2},
        {0x72, KEY_F3},         {0x73, KEY_F4},         {0x74, KEY_F5},
        {0x75, KEY_F6},         {0x76, KEY_F7},         {0x77, KEY_F8},
        {0x78, KEY_F9},         {0x79, KEY_F10},        {0x7A, KEY_F11},
        {0x7B, KEY_F12},        {0x1B, KEY_ESC},
    };
    for (const auto& entry : lumatap::keys::kKeyTable) {
        ASSERT_TRUE(kernelCode.contains(entry.code)) << "vk " << entry.code;
        const unsigned code = kernelCode.at(entry.code);
        EXPECT_EQ(vkFromEvdev(code), entry.code) << "kernel code " << code;
        EXPECT_EQ(vkFromKeycode(code + 8), entry.code) << "X keycode " << code + 8;
    }
}

TEST(LinuxKeycodes, ButtonsAndCodesPastTheTableHaveNoKey) {
    for (unsigned code : {0, BTN_LEFT, BTN_TOUCH, 255, 256, KEY_MAX + 1}) {
        EXPECT_EQ(vkFromEvdev(code), 0u) << code;
    }
}
