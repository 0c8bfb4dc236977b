#include "platform/x11/rawkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumatap::platform::x11::RawKeys;

namespace {

// X keycodes (evdev + 8) and their virtual-key codes.
constexpr std::uint32_t kA = 38, kB = 56, kEnter = 36, kKeypadEnter = 104, kNoVk = 93;

struct Step {
    std::uint32_t keycode;
    bool down;
};

std::vector<std::string> run(const std::vector<Step>& steps) {
    RawKeys keys;
    std::vector<std::string> out;
    const auto sink = [&out](std::uint32_t vk, bool down) {
        out.push_back((down ? "+" : "-") + std::to_string(vk));
    };
    for (const Step& s : steps) {
        keys.transition(s.keycode, s.down, sink);
    }
    return out;
}

} // namespace

TEST(RawKeys, MissedReleasesAreReportedBeforeTheNextPress) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } cases[] = {
        {"press and release", {{kA, true}, {kA, false}}, {"+65", "-65"}},
        {"release lost, then a press", {{kA, true}, {kA, true}}, {"+65", "-65", "+65"}},
        {"release lost twice",
         {{kA, true}, {kA, true}, {kA, true}},
         {"+65", "-65", "+65", "-65", "+65"}},
        {"press lost: a release alone", {{kA, false}, {kA, true}}, {"-65", "+65"}},
        {"other keys do not mend A", {{kA, true}, {kB, true}, {kB, false}}, {"+65", "+66", "-66"}},
        // Two keys with one virtual-key code are two keys here; the held-key table
        // downstream decides what a second press of the code means.
        {"Enter and keypad Enter", {{kEnter, true}, {kKeypadEnter, true}}, {"+13", "+13"}},
        {"keycode without a code", {{kNoVk, true}, {kNoVk, true}, {kA, true}}, {"+65"}},
        {"out of range", {{256, true}, {1000, true}, {1000, false}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.steps), c.expected) << c.name;
    }
}
