#include "core/keyforwarder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using lumatap::KeyForwarder;
using lumatap::PasswordGuard;

namespace {

// Records what leaves the forwarding thread. Tests end each scenario with a sentinel
// key and wait for it: codes leave in order, so everything before it has been handled.
struct ForwarderFixture : ::testing::Test {
    static constexpr std::uint32_t kSentinel = 0xFE;

    std::atomic<bool> paused{false};
    std::atomic<bool> chordOn{true};
    PasswordGuard guard;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> out;
    KeyForwarder forwarder{paused,
                           [this](std::uint32_t code) { record("key " + std::to_string(code)); }};

    void SetUp() override {
        forwarder.setSoundTrigger([this](std::uint32_t code) {
            if (code != kSentinel) {
                record("sound " + std::to_string(code));
            }
        });
        forwarder.setPasswordGuard(&guard);
        forwarder.setPauseChord(&chordOn, [this] { record("chord"); });
        ASSERT_TRUE(forwarder.start());
    }

    void record(std::string s) {
        std::lock_guard lock(mutex);
        out.push_back(std::move(s));
        cv.notify_all();
    }

    void press(std::uint32_t code) {
        forwarder.keyTransition(code, true);
        forwarder.keyTransition(code, false);
    }

    // Everything forwarded so far, sentinel excluded.
    std::vector<std::string> drain() {
        press(kSentinel);
        std::unique_lock lock(mutex);
        const bool arrived = cv.wait_for(lock, std::chrono::seconds(5), [this] {
            return !out.empty() && out.back() == "key " + std::to_string(kSentinel);
        });
        EXPECT_TRUE(arrived);
        auto result = out;
        if (arrived) {
            result.pop_back();
        }
        out.clear();
        return result;
    }
};

using V = std::vector<std::string>;

} // namespace

TEST_F(ForwarderFixture, FreshKeyDownRunsSoundStepThenEmitsKey) {
    press(65);
    EXPECT_EQ(drain(), (V{"sound 65", "key 65"}));
}

TEST_F(ForwarderFixture, AutoRepeatIsSuppressedUntilRelease) {
    for (int i = 0; i < 10; ++i) {
        forwarder.keyTransition(65, true);
    }
    forwarder.keyTransition(65, false);
    forwarder.keyTransition(65, true);
    forwarder.keyTransition(65, false);
    EXPECT_EQ(drain(), (V{"sound 65", "key 65", "sound 65", "key 65"}));
}

TEST_F(ForwarderFixture, MissedReleaseSilencesOnePressOnly) {
    forwarder.keyTransition(0x41, true); // release never seen
    forwarder.keyTransition(0x41, true); // silent
    forwarder.keyTransition(0x41, false);
    forwarder.keyTransition(0x41, true); // forwarded again
    EXPECT_EQ(drain(), (V{"sound 65", "key 65", "sound 65", "key 65"}));
}

TEST_F(ForwarderFixture, CodesAbove255AreIgnoredInBothDirections) {
    forwarder.keyTransition(256 + 65, true);
    forwarder.keyTransition(65, true);
    forwarder.keyTransition(256 + 65, false); // must not release 65
    forwarder.keyTransition(65, true);
    forwarder.keyTransition(0xFFFFFFFF, true);
    EXPECT_EQ(drain(), (V{"sound 65", "key 65"}));
}

TEST(KeyForwarder, PausedCodesAreDroppedWithoutSoundOrEvent) {
    std::atomic<bool> paused{true};
    std::vector<std::string> out;
    KeyForwarder forwarder(paused,
                           [&](std::uint32_t c) { out.push_back("key " + std::to_string(c)); });
    forwarder.setSoundTrigger(
        [&](std::uint32_t c) { out.push_back("sound " + std::to_string(c)); });
    forwarder.forward(65);
    paused = false;
    forwarder.forward(66);
    EXPECT_EQ(out, (std::vector<std::string>{"sound 66", "key 66"}));
}

// What the forwarding thread does with one message, by the state of the gates.
TEST(KeyForwarder, PauseChordPasswordFieldAndPauseGates) {
    struct Case {
        const char* name;
        bool paused;
        bool passwordFocus;
        bool guardOn;
        bool chordOn;
        std::uint32_t message;
        std::vector<std::string> out;
    };
    const std::uint32_t chordKey = 0xA1 | KeyForwarder::kChordFlag;
    const Case cases[] = {
        {"a key", false, false, true, true, 65, {"sound 65", "key 65"}},
        {"paused", true, false, true, true, 65, {}},
        {"in a password field", false, true, true, true, 65, {}},
        {"in a password field, guard off", false, true, false, true, 65, {"sound 65", "key 65"}},
        {"guard on, no password field", false, false, true, true, 65, {"sound 65", "key 65"}},
        {"the chord", false, false, true, true, chordKey, {"chord"}},
        {"the chord while paused", true, false, true, true, chordKey, {"chord"}},
        {"the chord in a password field", false, true, true, true, chordKey, {"chord"}},
        {"the chord switched off: its key",
         false,
         false,
         true,
         false,
         chordKey,
         {"sound 161", "key 161"}},
        {"the chord switched off while paused", true, false, true, false, chordKey, {}},
    };
    for (const Case& c : cases) {
        std::atomic<bool> paused{c.paused};
        std::atomic<bool> chordOn{c.chordOn};
        PasswordGuard guard;
        guard.setEnabled(c.guardOn);
        guard.setPasswordFocus(c.passwordFocus);
        std::vector<std::string> out;
        KeyForwarder forwarder(paused,
                               [&](std::uint32_t k) { out.push_back("key " + std::to_string(k)); });
        forwarder.setSoundTrigger(
            [&](std::uint32_t k) { out.push_back("sound " + std::to_string(k)); });
        forwarder.setPasswordGuard(&guard);
        forwarder.setPauseChord(&chordOn, [&] { out.push_back("chord"); });
        forwarder.forward(c.message);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// The capture side spots the chord: the second Shift goes as the chord, the first as a key.
TEST_F(ForwarderFixture, BothShiftKeysTravelAsThePauseChord) {
    forwarder.keyTransition(0xA0, true);
    forwarder.keyTransition(0xA1, true);
    forwarder.keyTransition(0xA1, true); // a repeat is no second chord
    forwarder.keyTransition(0xA1, false);
    forwarder.keyTransition(0xA0, false);
    forwarder.keyTransition(0xA1, true);
    forwarder.keyTransition(0x41, true);
    forwarder.keyTransition(0xA0, true); // Shift, A, Shift: no chord
    EXPECT_EQ(drain(), (V{"sound 160", "key 160", "chord", "sound 161", "key 161", "sound 65",
                          "key 65", "sound 160", "key 160"}));
}

TEST_F(ForwarderFixture, SeparateCodesForLeftAndRightModifiersKeepOrder) {
    chordOn = false; // both Shift keys held together would be the pause chord
    const std::uint32_t codes[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x2E, 0};
    V expected;
    for (auto code : codes) {
        forwarder.keyTransition(code, true);
        expected.push_back("sound " + std::to_string(code));
        expected.push_back("key " + std::to_string(code));
    }
    EXPECT_EQ(drain(), expected);
}

TEST_F(ForwarderFixture, ConcurrentProducersLoseNothing) {
    chordOn = false; // 0xA0 then 0xA1 would be the pause chord
    std::vector<std::thread> producers;
    for (std::uint32_t base : {0u, 100u}) {
        producers.emplace_back([this, base] {
            for (std::uint32_t c = base; c < base + 100; ++c) {
                forwarder.keyTransition(c, true);
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_EQ(drain().size(), 400u);
}

TEST(KeyForwarder, KeysBeforeStartGoNowhere) {
    std::atomic<bool> paused{false};
    std::atomic<int> emitted{0};
    {
        KeyForwarder forwarder(paused, [&](std::uint32_t) { ++emitted; });
        forwarder.keyTransition(65, true); // no channel yet
        forwarder.keyTransition(65, false);
    }
    EXPECT_EQ(emitted, 0);
}
