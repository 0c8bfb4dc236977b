#include "core/shiftchord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumatap::ShiftChord;

namespace {

ShiftChord::Clock::time_point gNow;
ShiftChord::Clock::time_point now() {
    return gNow;
}

constexpr std::uint32_t L = ShiftChord::kLeftShift;
constexpr std::uint32_t R = ShiftChord::kRightShift;
constexpr std::uint32_t A = 0x41;
constexpr std::uint32_t Ctrl = 0xA2;

// One fresh transition, `ms` after the previous one.
struct Step {
    int ms;
    std::uint32_t code;
    bool down;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::size_t> fires; // indexes of the steps that complete the chord
};

} // namespace

TEST(ShiftChord, FiresOnlyForBothShiftsTogether) {
    const int window = static_cast<int>(ShiftChord::CHORD_WINDOW.count());
    const Case cases[] = {
        {"left then right", {{0, L, true}, {80, R, true}}, {1}},
        {"right then left", {{0, R, true}, {30, L, true}}, {1}},
        {"at once", {{0, L, true}, {0, R, true}}, {1}},
        {"the second Shift at the window's end", {{0, L, true}, {window, R, true}}, {1}},
        {"one Shift held long before the other", {{0, L, true}, {window + 1, R, true}}, {}},
        {"one Shift alone, held", {{0, L, true}, {3000, L, false}}, {}},
        {"Shift+A, then the other Shift", {{0, L, true}, {50, A, true}, {50, R, true}}, {}},
        {"Shift+A released, then the other Shift",
         {{0, L, true}, {50, A, true}, {30, A, false}, {20, R, true}},
         {}},
        {"a key held from before does not matter",
         {{0, A, true}, {100, L, true}, {50, R, true}},
         {2}},
        {"Ctrl between them", {{0, L, true}, {40, Ctrl, true}, {40, R, true}}, {}},
        {"the first Shift let go before the second",
         {{0, L, true}, {40, L, false}, {40, R, true}},
         {}},
        {"once per chord: the second Shift again while the first is held",
         {{0, L, true}, {50, R, true}, {50, R, false}, {50, R, true}},
         {1}},
        {"once per chord: the first Shift again while the second is held",
         {{0, L, true}, {50, R, true}, {50, L, false}, {50, L, true}},
         {1}},
        {"rearmed once both are up",
         {{0, L, true},
          {50, R, true},
          {50, R, false},
          {10, L, false},
          {200, R, true},
          {60, L, true}},
         {1, 5}},
        {"Shift, letters, then a chord",
         {{0, L, true},
          {40, A, true},
          {40, A, false},
          {40, L, false},
          {100, R, true},
          {30, L, true}},
         {5}},
    };
    for (const Case& c : cases) {
        ShiftChord chord(&now);
        gNow = {};
        std::vector<std::size_t> fired;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            gNow += std::chrono::milliseconds(s.ms);
            if (!s.down) {
                chord.release(s.code);
            } else if (chord.press(s.code)) {
                fired.push_back(i);
            }
        }
        EXPECT_EQ(fired, c.fires) << c.name;
    }
}
