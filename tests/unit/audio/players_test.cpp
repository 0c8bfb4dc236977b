#include "audio/audiooutput.h"
#include "audio/nativeplayer.h"
#include "audio/previewplayer.h"
#include "audio/voicechoice.h"
#include "core/keyforwarder.h"
#include "core/keys.h"

#include <QtGlobal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace lumatap::audio {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// --- Voice choice --------------------------------------------------------------

int styleOf(const char* id) {
    return styleNumber(id);
}

float triggerPosition(std::uint32_t code) {
    return keys::soundPosition(*keys::keyPositionF(code));
}

TEST(VoiceChoice, KeyTableGivesTheNotesAndPitchVoicesOfTheTable) {
    struct Row {
        std::uint32_t code;
        int note;
        int pitchVoice;
    };
    const Row rows[] = {
        {0xC0, 1, 0}, // backquote
        {0x31, 2, 0}, // digit 1
        {0x70, 2, 1}, // F1
        {0x20, 5, 2}, // Space
        {0x38, 5, 2}, // digit 8
        {0x0D, 8, 2}, // Enter
        {0x26, 8, 3}, // Up
        {0x28, 8, 3}, // Down
        {0x27, 9, 3}, // Right
        {0x1B, 1, 0}, // Esc
        {0x09, 1, 0}, // Tab
        {0x14, 1, 0}, // Caps Lock
        {0xA0, 2, 0}, // left Shift
    };
    for (const auto& row : rows) {
        const float x = triggerPosition(row.code);
        EXPECT_EQ(nativeVoiceIndex(kStyleScale, x, 1), row.note) << std::hex << row.code;
        for (int style = 4; style < kStyleCount; ++style) {
            EXPECT_EQ(nativeVoiceIndex(style, x, 1), row.pitchVoice) << std::hex << row.code;
        }
    }
    // From the keyboard the scale never reaches notes 0 and 10.
    for (const auto& key : keys::kKeyTable) {
        const int note = nativeVoiceIndex(kStyleScale, triggerPosition(key.code), 7);
        EXPECT_GE(note, 1) << std::hex << key.code;
        EXPECT_LE(note, 9) << std::hex << key.code;
    }
}

TEST(VoiceChoice, NativeRoundRobinOffAndRounding) {
    // Counter already incremented: the first key plays variant 1.
    const int expected[] = {1, 2, 3, 0, 1};
    for (std::uint64_t count = 1; count <= 5; ++count) {
        EXPECT_EQ(nativeVoiceIndex(kStyleClick, 0.5f, count), expected[count - 1]);
        EXPECT_EQ(nativeVoiceIndex(kStyleMechanical, 0.9f, count), expected[count - 1]);
    }
    for (int style : {0, -1, 15, 255}) {
        EXPECT_EQ(nativeVoiceIndex(style, 0.5f, 1), -1) << style;
    }
    // Halves away from zero, out-of-range positions clamped.
    EXPECT_EQ(nativeVoiceIndex(kStyleScale, 0.25f, 1), 3);
    EXPECT_EQ(nativeVoiceIndex(styleOf("bell"), 0.5f, 1), 2);
    EXPECT_EQ(nativeVoiceIndex(kStyleScale, -3.0f, 1), 0);
    EXPECT_EQ(nativeVoiceIndex(kStyleScale, 7.0f, 1), 10);
}

TEST(VoiceChoice, PreviewRoundsInDoublePrecision) {
    const int bell = styleOf("bell");
    EXPECT_EQ(previewVoiceIndex(kStyleScale, 0.5, 0), 5);
    EXPECT_EQ(previewVoiceIndex(bell, 0.5, 0), 2);
    EXPECT_EQ(previewVoiceIndex(kStyleScale, 0.25, 0), 3); // halves up
    EXPECT_EQ(previewVoiceIndex(kStyleScale, -1, 0), 0);
    EXPECT_EQ(previewVoiceIndex(kStyleScale, 2, 0), 10);
    EXPECT_EQ(previewVoiceIndex(kStyleScale, std::nan(""), 0), -1);
    EXPECT_EQ(previewVoiceIndex(0, 0.5, 0), -1);

    // Just below 1/6 the product × 3 stays below 0.5 in double, but the position rounds
    // up to a float above 1/6: the preview picks voice 0, the native player voice 1.
    const double p = 1.0 / 6 - 1e-12;
    EXPECT_EQ(previewVoiceIndex(bell, p, 0), 0);
    EXPECT_EQ(nativeVoiceIndex(bell, static_cast<float>(p), 1), 1);

    // Click and mechanical take floor(random × 4).
    EXPECT_EQ(previewVoiceIndex(kStyleClick, 0.5, 0.0), 0);
    EXPECT_EQ(previewVoiceIndex(kStyleClick, 0.5, 0.26), 1);
    EXPECT_EQ(previewVoiceIndex(kStyleMechanical, 0.5, 0.74), 2);
    EXPECT_EQ(previewVoiceIndex(kStyleMechanical, 0.5, 0.9999999), 3);
    EXPECT_EQ(previewVoiceIndex(kStyleClick, 0.5, 1.0), 3); // a generator that hits 1
}

// --- Native player, no device: the test renders the mixer ------------------------

class NativePlayerTest : public ::testing::Test {
protected:
    NativePlayerTest()
        : output(OutputOptions::withoutDevice())
        , player(output, sound) {}

    void startAndWaitForBanks() {
        ASSERT_TRUE(player.start());
        EXPECT_EQ(player.state(), NativePlayer::State::Waiting); // opens with the first key
    }

    // Waits until `count` voices have reached the mixer, then renders `frames` samples.
    std::vector<float> renderAfter(std::uint64_t count, std::size_t frames) {
        EXPECT_TRUE(waitFor([&] { return output.mixer().queuedTotal() >= count; }));
        std::vector<float> out(frames);
        output.mixer().render(out);
        return out;
    }

    static std::vector<float> scaled(const VoiceBuffer& voice, float gain) {
        std::vector<float> out(voice.size());
        for (std::size_t i = 0; i < voice.size(); ++i) {
            out[i] = voice[i] * gain;
        }
        return out;
    }

    SoundState sound;
    AudioOutput output;
    NativePlayer player;
    const Banks banks = buildBanks(BankForm::Native);
};

TEST_F(NativePlayerTest, TriggerSendsOnlyKeysWithAPositionAndOnlyWhenSoundIsOn) {
    player.soundTrigger(0x20); // before start-up: no channel yet
    EXPECT_FALSE(player.send(0.5f));
    startAndWaitForBanks();

    player.soundTrigger(0x20); // style off (start-up value): nothing is sent
    sound.set(kStyleClick, 1.0f);
    player.soundTrigger(0x2E); // Delete has no position
    player.soundTrigger(0x20);
    // Had the first two been sent, the counter would be 3 by the time this voice plays.
    const auto out = renderAfter(1, 2205);
    EXPECT_EQ(player.playCount(), 1u);
    EXPECT_EQ(out, banks[kStyleClick][1]);
}

TEST_F(NativePlayerTest, PlayCounterRunsAcrossStylesAndGainIsTheVolume) {
    startAndWaitForBanks();
    sound.set(kStyleScale, 0.5f);
    player.soundTrigger(0xC0); // backquote: note 1
    EXPECT_EQ(renderAfter(1, 30870), scaled(banks[kStyleScale][1], 0.5f));
    sound.set(0, 0.5f);
    player.send(0.5f); // off: counted, not played
    ASSERT_TRUE(waitFor([&] { return player.playCount() == 2; }));
    sound.set(kStyleClick, 0.25f);
    player.soundTrigger(0x41);
    EXPECT_EQ(renderAfter(2, 2205), scaled(banks[kStyleClick][3], 0.25f));
    player.soundTrigger(0x41);
    EXPECT_EQ(renderAfter(3, 2205), scaled(banks[kStyleClick][0], 0.25f));

    // Volume 0 still starts a voice, silently.
    sound.set(styleOf("bell"), 0.0f);
    player.soundTrigger(0x27); // Right: pitch voice 3
    EXPECT_EQ(renderAfter(4, 8820), std::vector<float>(8820, 0.0f));
}

// The audio thread's bank renderer, held at a gate so a test can queue positions while a
// bank renders; it records which styles it rendered.
class GatedRenderer {
public:
    Bank operator()(int style) {
        std::unique_lock lock(mutex_);
        rendered_.push_back(style);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return buildBank(style, BankForm::Native);
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitForRenders(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return rendered_.size() >= n; });
    }
    std::vector<int> rendered() {
        std::lock_guard lock(mutex_);
        return rendered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<int> rendered_;
};

TEST_F(NativePlayerTest, EachBankRendersOnceWhenFirstWantedAndNoneAtStart) {
    GatedRenderer gate;
    gate.open();
    NativePlayer lazy(output, sound, [&](int style) { return gate(style); });
    ASSERT_TRUE(lazy.start());
    lazy.prepare(0); // off and nonsense have no bank
    lazy.prepare(15);
    lazy.prepare(kStyleClick);
    lazy.prepare(kStyleClick);
    ASSERT_TRUE(gate.waitForRenders(1));
    sound.set(kStyleClick, 1.0f);
    lazy.soundTrigger(0x20);
    lazy.soundTrigger(0x20);
    // Chosen without prepare(): its first key renders it.
    sound.set(styleOf("bell"), 1.0f);
    lazy.soundTrigger(0x20);
    lazy.soundTrigger(0x20);
    ASSERT_TRUE(waitFor([&] { return output.mixer().queuedTotal() == 4; }));
    EXPECT_EQ(gate.rendered(), (std::vector<int>{kStyleClick, styleOf("bell")}));
    EXPECT_EQ(lazy.playCount(), 4u);
}

TEST_F(NativePlayerTest, PositionsSentWhileABankRendersWaitAndPlayInOrderInTheStyleTakenLater) {
    GatedRenderer gate;
    NativePlayer lazy(output, sound, [&](int style) { return gate(style); });
    ASSERT_TRUE(lazy.start());
    sound.set(styleOf("bell"), 1.0f);
    lazy.soundTrigger(0x20); // taken in bell: its bank starts rendering and holds
    ASSERT_TRUE(gate.waitForRenders(1));
    EXPECT_EQ(lazy.state(), NativePlayer::State::Rendering);
    lazy.soundTrigger(0x20);
    lazy.soundTrigger(0x20);
    sound.set(kStyleClick, 1.0f); // the waiting two are taken after this
    gate.open();

    const auto out = renderAfter(3, 2205);
    EXPECT_EQ(lazy.playCount(), 3u);
    // Bell (Space: pitch voice 2) first, then click variants 2 and 3 of the running count.
    const auto& bell = banks[styleOf("bell")][2];
    const auto& click2 = banks[kStyleClick][2];
    const auto& click3 = banks[kStyleClick][3];
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_FLOAT_EQ(out[i], std::clamp(bell[i] + click2[i] + click3[i], -1.0f, 1.0f)) << i;
    }
}

TEST_F(NativePlayerTest, TwentyQuickKeysGiveTwentyOverlappingVoicesThroughTheKeyRoad) {
    startAndWaitForBanks();
    sound.set(styleOf("wood"), 0.5f);
    std::atomic<bool> paused{false};
    std::atomic<int> events{0};
    KeyForwarder forwarder(paused, [&](std::uint32_t) { ++events; });
    forwarder.setSoundTrigger(player.trigger());
    ASSERT_TRUE(forwarder.start());
    for (int i = 0; i < 20; ++i) {
        forwarder.keyTransition(0x41 + static_cast<std::uint32_t>(i), true);
    }
    ASSERT_TRUE(waitFor([&] { return output.mixer().queuedTotal() == 20; }));
    std::vector<float> out(64);
    output.mixer().render(out);
    EXPECT_EQ(output.mixer().liveVoices(), 20u);
    EXPECT_EQ(events.load(), 20);
}

// --- Preview player, no device ------------------------------------------------------

class PreviewPlayerTest : public ::testing::Test {
protected:
    PreviewPlayerTest()
        : output(OutputOptions::withoutDevice())
        , preview(output, [this] { return random; }) {}

    std::vector<float> renderAll(std::size_t frames) {
        std::vector<float> out(frames);
        output.mixer().render(out);
        return out;
    }

    AudioOutput output;
    double random = 0.0;
    PreviewPlayer preview;
    const Banks banks = buildBanks(BankForm::Preview);
};

TEST_F(PreviewPlayerTest, PlaysNothingForOffUnknownStylesOrNoVolume) {
    const struct {
        QStringView style;
        double volume;
    } silent[] = {{u"off", 1.0},   {u"Click", 1.0}, {u"", 1.0},          {u"click", 0.0},
                  {u"bell", -0.3}, {u"bell", NAN},  {u"bell", INFINITY}, {u"bell", 1e300}};
    for (const auto& c : silent) {
        preview.play(c.style, 0.5, c.volume);
    }
    EXPECT_EQ(output.mixer().queuedTotal(), 0u);
    preview.play(u"bell", NAN, 0.5);
    EXPECT_EQ(output.mixer().queuedTotal(), 0u);
}

TEST_F(PreviewPlayerTest, PlaysTheChosenVoiceAtTheMasterGain) {
    EXPECT_EQ(preview.renderedBanks(), 0u);
    preview.play(u"bell", 0.5, 0.3);
    EXPECT_EQ(preview.renderedBanks(), 1u); // only the bank previewed
    const auto& bell = banks[styleOf("bell")][2];
    const auto out = renderAll(bell.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], bell[i] * 0.3f) << i;
    }

    preview.play(u"scale", 0.5, 1.0);
    EXPECT_EQ(renderAll(30869), banks[kStyleScale][5]);

    random = 0.6;
    preview.play(u"click", 0.5, 1.0);
    EXPECT_EQ(renderAll(2205), banks[kStyleClick][2]);
    preview.play(u"bell", 0.5, 0.3);
    EXPECT_EQ(preview.renderedBanks(), 3u); // bell kept, not rendered again
}

TEST_F(PreviewPlayerTest, ANewPreviewSetsTheGainOfOnesStillSounding) {
    preview.play(u"marble", 0.5, 0.3);
    const auto& marble = banks[styleOf("marble")][2];
    renderAll(100);
    random = 0.0;
    preview.play(u"mechanical", 0.5, 2.0); // not clamped
    const auto& mechanical = banks[kStyleMechanical][0];
    const auto out = renderAll(50);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_FLOAT_EQ(out[i], std::clamp((marble[100 + i] + mechanical[i]) * 2.0f, -1.0f, 1.0f))
            << i;
    }
}

// --- Real SDL devices ----------------------------------------------------------------

TEST(AudioOutputDevice, NoDeviceLeavesEverythingSilentAndWorking) {
    AudioOutput output(OutputOptions::withDriver("no-such-driver"));
    EXPECT_FALSE(output.open());
    const std::vector<float> voice(10, 0.5f);
    EXPECT_FALSE(output.play(voice, 1.0f, VoiceGroup::Native));

    SoundState sound;
    NativePlayer player(output, sound);
    ASSERT_TRUE(player.start());
    sound.set(kStyleClick, 0.7f); // set_sound keeps working
    EXPECT_EQ(sound.volume(), 0.7f);
    player.soundTrigger(0x20); // the first key tries the output, and the thread ends
    ASSERT_TRUE(waitFor([&] { return player.state() == NativePlayer::State::Ended; }));
    EXPECT_FALSE(player.send(0.5f));

    PreviewPlayer preview(output);
    preview.play(u"click", 0.5, 1.0);
    EXPECT_EQ(preview.renderedBanks(), 0u); // skipped; the next preview tries again
    EXPECT_EQ(output.mixer().queuedTotal(), 0u);
}

// Without any device a start and every later attempt (a preview) stay silent on stderr too:
// the sound system's own libraries must not speak for the program.
TEST(AudioOutputDevice, NoDeviceSaysNothingOnStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // ALSA's default device on a card that is not there, and no sound server.
            qputenv("ALSA_CARD", "lumatap-no-such-card");
            qputenv("PULSE_SERVER", "unix:/nonexistent/lumatap/pulse");
            qputenv("PIPEWIRE_REMOTE", "/nonexistent/lumatap/pipewire");
            qunsetenv("SDL_AUDIODRIVER");
            AudioOutput output;
            const bool opened = output.open() || output.open();
            std::fflush(stderr);
            std::_Exit(opened ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), ::testing::IsEmpty());
}

TEST(AudioOutputDevice, DummyDriverDrivesTheMixerFromItsCallback) {
    AudioOutput output(OutputOptions::withDriver("dummy"));
    SoundState sound;
    NativePlayer player(output, sound);
    PreviewPlayer preview(output);
    ASSERT_TRUE(player.start());
    player.soundTrigger(0x20); // every sound off: nothing sent, nothing opened
    EXPECT_FALSE(output.isOpen());
    player.prepare(kStyleClick); // choosing a sound opens the output
    ASSERT_TRUE(waitFor([&] { return player.state() == NativePlayer::State::Playing; }));
    ASSERT_TRUE(output.isOpen());
    const auto info = output.device();
    EXPECT_EQ(info.driver, "dummy");
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_GT(info.bufferFrames, 0);

    sound.set(kStyleClick, 1.0f);
    player.soundTrigger(0x20);
    preview.play(u"chirp", 0.5, 0.5);
    ASSERT_TRUE(waitFor([&] { return output.mixer().queuedTotal() == 2; }));
    // Voices end on the device's own clock (0.14 s for the chirp).
    const auto callbacks = output.callbacks();
    ASSERT_TRUE(waitFor(
        [&] { return output.callbacks() > callbacks + 2 && output.mixer().liveVoices() == 0; }));
}

// --- The device sleeps while nothing sounds (SDL's dummy driver) -----------------------

OutputOptions sleepingAfter(std::chrono::milliseconds after) {
    OutputOptions o = OutputOptions::withDriver("dummy");
    o.sleepAfter = after;
    return o;
}

// No callback for a while (the dummy device calls every 5.8 ms while it runs).
bool asleep(const AudioOutput& output) {
    const auto before = output.callbacks();
    std::this_thread::sleep_for(100ms);
    return output.callbacks() == before;
}

TEST(AudioOutputSleep, SleepsOnceEverythingHasSoundedAndEitherPlayerWakesIt) {
    AudioOutput output(sleepingAfter(300ms));
    SoundState sound;
    NativePlayer player(output, sound);
    PreviewPlayer preview(output);
    ASSERT_TRUE(player.start());
    sound.set(kStyleScale, 1.0f);
    player.prepare(kStyleScale);
    ASSERT_TRUE(waitFor([&] { return player.state() == NativePlayer::State::Playing; }));
    ASSERT_TRUE(waitFor([&] { return asleep(output); })); // opened for the choice, then idle
    EXPECT_EQ(output.runs(), 1u);

    // A scale note lasts 0.7 s, longer than the 0.3 s of idleness the device waits for:
    // it stays awake until the note has ended.
    player.soundTrigger(0x20);
    ASSERT_TRUE(waitFor([&] { return output.runs() == 2; }));
    const auto woke = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return asleep(output); }));
    EXPECT_GE(std::chrono::steady_clock::now() - woke, 700ms);
    EXPECT_EQ(output.mixer().liveVoices(), 0u);

    preview.play(u"bell", 0.5, 0.5);
    ASSERT_TRUE(waitFor([&] { return output.runs() == 3; }));
    ASSERT_TRUE(waitFor([&] { return asleep(output); }));
    EXPECT_EQ(output.runs(), 3u);
}

#ifdef LUMATAP_TEST_HOOKS
// Two players play short voices at random moments while the device keeps falling asleep
// between them: every voice is heard whole, and no device is closed while anything of a
// voice may still be in its buffer.
TEST(AudioOutputSleep, VoicesPlayedAsTheDeviceFallsAsleepAreNeitherLostNorCut) {
    struct Block {
        std::uint32_t run;
        double sum;
        bool silent;
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    OutputOptions options = sleepingAfter(1ms);
    options.tap = [&](std::uint32_t run, std::span<const float> block) {
        Block b{run, 0, true};
        for (float s : block) {
            b.sum += s;
            b.silent = b.silent && s == 0;
        }
        std::lock_guard lock(mutex);
        blocks.push_back(b);
    };
    AudioOutput output(options);
    ASSERT_TRUE(output.open());

    // 300 samples span two blocks; a power of two sums exactly.
    const std::vector<float> voice(300, 1.0f / 1024);
    constexpr int kVoices = 60;
    auto produce = [&](VoiceGroup group, unsigned seed) {
        std::minstd_rand random(seed);
        for (int i = 0; i < kVoices; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 100000));
            output.play(voice, 1.0f, group);
        }
    };
    std::thread native(produce, VoiceGroup::Native, 1u);
    std::thread preview(produce, VoiceGroup::Preview, 2u);
    native.join();
    preview.join();
    ASSERT_TRUE(waitFor([&] { return asleep(output); }));

    std::lock_guard lock(mutex);
    double total = 0;
    for (const Block& b : blocks) {
        total += b.sum;
    }
    EXPECT_EQ(total, 2.0 * kVoices * 300 / 1024) << "voices lost or played twice";
    EXPECT_GT(output.runs(), 5u) << "the device hardly slept; the test proves little";
    // Every run ends with blocks of silence: no device closed while it held a voice.
    std::uint32_t silentInARow = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        silentInARow = blocks[i].silent ? silentInARow + 1 : 0;
        if (i + 1 == blocks.size() || blocks[i + 1].run != blocks[i].run) {
            EXPECT_GE(silentInARow, 4u) << "run " << blocks[i].run << " closed mid-voice";
            silentInARow = 0;
        }
    }
}
#endif

} // namespace
} // namespace lumatap::audio
