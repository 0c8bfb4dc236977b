#include "platform/win/hookguard.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using lumatap::platform::win::HeldKeys;
using lumatap::platform::win::HookWatch;

namespace {

constexpr std::uint32_t kA = 0x41, kB = 0x42, kLShift = 0xA0, kRShift = 0xA1;

// One event: the hook sees a transition (the system's state not yet updated, as in the
// callback), the system's state changes unseen, or the input comes back to the desktop.
struct Step {
    enum Kind { Hook, Unseen, Back } kind;
    std::uint32_t vk = 0;
    bool down = false;
};

Step hook(std::uint32_t vk, bool down) {
    return {Step::Hook, vk, down};
}
Step unseen(std::uint32_t vk, bool down) {
    return {Step::Unseen, vk, down};
}
const Step kBack{Step::Back};

std::vector<std::string> run(const std::vector<Step>& steps) {
    std::array<bool, 256> system{};
    HeldKeys keys([&system](std::uint32_t vk) { return system.at(vk); });
    std::vector<std::string> out;
    const auto sink = [&out](std::uint32_t vk, bool down) {
        out.push_back((down ? "+" : "-") + std::to_string(vk));
    };
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Hook:
            keys.transition(s.vk, s.down, sink);
            if (s.vk < system.size()) {
                system[s.vk] = s.down;
            }
            break;
        case Step::Unseen:
            system[s.vk] = s.down;
            break;
        case Step::Back:
            keys.releaseLifted(sink);
            break;
        }
    }
    return out;
}

} // namespace

TEST(HeldKeys, ReleasesTheHookNeverSawAreReported) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } cases[] = {
        {"press, auto-repeat, release",
         {hook(kA, true), hook(kA, true), hook(kA, false)},
         {"+65", "+65", "-65"}},
        // Released on the secure desktop, pressed again on this one.
        {"release unseen, then a press",
         {hook(kA, true), unseen(kA, false), hook(kA, true)},
         {"+65", "-65", "+65"}},
        {"released and pressed again unseen: auto-repeat",
         {hook(kA, true), unseen(kA, false), unseen(kA, true), hook(kA, true)},
         {"+65", "+65"}},
        // Ctrl+Alt+Del: the releases happen on the secure desktop.
        {"desktop back: lifted keys released, held ones kept",
         {hook(kLShift, true), hook(kA, true), hook(kB, true), unseen(kA, false), unseen(kB, false),
          kBack},
         {"+160", "+65", "+66", "-65", "-66"}},
        {"desktop back twice: each release once",
         {hook(kA, true), unseen(kA, false), kBack, kBack, hook(kA, true)},
         {"+65", "-65", "+65"}},
        {"both Shift keys are keys of their own",
         {hook(kLShift, true), hook(kRShift, true), unseen(kLShift, false), kBack,
          hook(kRShift, false)},
         {"+160", "+161", "-160", "-161"}},
        {"codes above 255 pass through untracked",
         {hook(300, true), hook(300, true), kBack, hook(300, false)},
         {"+300", "+300", "-300"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.steps), c.expected) << c.name;
    }
}

TEST(HookWatch, AsksForAReinstallWhenRawKeysComeWithoutTheHook) {
    using namespace std::chrono_literals;
    const auto t0 = HookWatch::Clock::time_point{} + 1h;
    HookWatch watch;
    watch.installed(t0);

    // Working hook: each raw event follows the hook's call for the same event.
    for (int i = 0; i < 20; ++i) {
        watch.hookSaw();
        EXPECT_FALSE(watch.rawSaw(t0 + 10s));
    }
    // Deaf hook: the limit of raw events in a row, the last one above included, asks for
    // a reinstall.
    for (int i = 2; i < HookWatch::kUnseenLimit; ++i) {
        EXPECT_FALSE(watch.rawSaw(t0 + 10s)) << i;
    }
    EXPECT_TRUE(watch.rawSaw(t0 + 10s));
    watch.installed(t0 + 10s);

    // Still deaf right after (an elevated window's keys): not again before the pause.
    for (int i = 0; i < 3 * HookWatch::kUnseenLimit; ++i) {
        EXPECT_FALSE(watch.rawSaw(t0 + 10s + HookWatch::kRetryPause - 1ms)) << i;
    }
    EXPECT_TRUE(watch.rawSaw(t0 + 10s + HookWatch::kRetryPause));

    // A hook that never got installed is tried at once.
    HookWatch fresh;
    for (int i = 1; i < HookWatch::kUnseenLimit; ++i) {
        EXPECT_FALSE(fresh.rawSaw(t0));
    }
    EXPECT_TRUE(fresh.rawSaw(t0));
}
