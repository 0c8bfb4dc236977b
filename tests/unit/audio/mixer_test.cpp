#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumatap::audio {
namespace {

std::vector<float> render(Mixer& mixer, std::size_t frames) {
    std::vector<float> out(frames, 123.0f); // render must overwrite, not add
    mixer.render(out);
    return out;
}

TEST(Mixer, SumsVoicesWithTheirGainsAndEndsThem) {
    Mixer mixer;
    const std::vector<float> a{0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const std::vector<float> b{0.5f, -0.5f};
    EXPECT_EQ(render(mixer, 3), (std::vector<float>{0, 0, 0}));

    mixer.play(a, 1.0f, VoiceGroup::Native);
    mixer.play(b, 0.5f, VoiceGroup::Native);
    EXPECT_EQ(mixer.queuedTotal(), 2u);

    // Voices continue across blocks and drop out when they end.
    EXPECT_EQ(render(mixer, 3), (std::vector<float>{0.1f + 0.25f, 0.2f - 0.25f, 0.3f}));
    EXPECT_EQ(mixer.liveVoices(), 1u);
    EXPECT_EQ(render(mixer, 3), (std::vector<float>{0.4f, 0.5f, 0}));
    EXPECT_EQ(mixer.liveVoices(), 0u);
    EXPECT_EQ(render(mixer, 2), (std::vector<float>{0, 0}));

    // Empty buffers are no voices; finished voices are reused.
    mixer.play({}, 1.0f, VoiceGroup::Native);
    mixer.play(b, 1.0f, VoiceGroup::Native);
    EXPECT_EQ(render(mixer, 2), b);
}

TEST(Mixer, ClipsTheSumToFullScale) {
    Mixer mixer;
    const std::vector<float> loud{0.6f, -0.6f, 0.3f};
    mixer.play(loud, 1.0f, VoiceGroup::Native);
    mixer.play(loud, 1.0f, VoiceGroup::Native);
    EXPECT_EQ(render(mixer, 3), (std::vector<float>{1.0f, -1.0f, 0.6f}));
}

TEST(Mixer, HasNoVoiceLimit) {
    Mixer mixer;
    const std::vector<float> tick(4, 0.0005f);
    for (int i = 0; i < 1000; ++i) {
        mixer.play(tick, 1.0f, VoiceGroup::Native);
    }
    const auto out = render(mixer, 2);
    EXPECT_EQ(mixer.liveVoices(), 1000u);
    EXPECT_NEAR(out[0], 0.5f, 1e-4);
}

TEST(Mixer, GroupGainScalesOnlyItsGroupAndVoicesAlreadySounding) {
    Mixer mixer;
    const std::vector<float> ones(6, 0.25f);
    mixer.play(ones, 0.5f, VoiceGroup::Native);
    mixer.play(ones, 1.0f, VoiceGroup::Preview);
    mixer.setGroupGain(VoiceGroup::Preview, 0.5f);
    EXPECT_EQ(render(mixer, 2), (std::vector<float>{0.25f, 0.25f}));
    // A new preview gain reaches the preview voice still sounding, not the native one.
    mixer.setGroupGain(VoiceGroup::Preview, 2.0f);
    EXPECT_EQ(render(mixer, 2), (std::vector<float>{0.125f + 0.5f, 0.125f + 0.5f}));
}

TEST(Mixer, StopDropsOneGroupIncludingVoicesNotYetStarted) {
    Mixer mixer;
    const std::vector<float> ones(8, 0.25f);
    mixer.play(ones, 1.0f, VoiceGroup::Native);
    mixer.play(ones, 1.0f, VoiceGroup::Preview);
    render(mixer, 2);
    mixer.play(ones, 1.0f, VoiceGroup::Preview); // still pending
    mixer.stop(VoiceGroup::Preview);
    EXPECT_EQ(mixer.liveVoices(), 1u);
    EXPECT_EQ(render(mixer, 2), (std::vector<float>{0.25f, 0.25f}));
}

// Two producer threads against a rendering thread: every voice is played exactly
// once to its end, nothing is lost or doubled (and the sanitizers watch the handover).
TEST(Mixer, ConcurrentProducersAndCallback) {
    Mixer mixer;
    constexpr int kPerProducer = 20000;
    // Small powers of two: even all voices at once stay far below full scale and sum exactly.
    const std::vector<float> voice(5, 1.0f / (1 << 20));
    std::atomic<bool> done{false};
    double total = 0;
    std::thread callback([&] {
        std::vector<float> out(64);
        while (true) {
            const bool last = done.load();
            mixer.render(out);
            for (float s : out) {
                total += s;
            }
            if (last && mixer.liveVoices() == 0) {
                break;
            }
        }
    });
    auto produce = [&](VoiceGroup group) {
        for (int i = 0; i < kPerProducer; ++i) {
            mixer.play(voice, 1.0f, group);
            if (i % 64 == 0) {
                std::this_thread::yield();
            }
        }
    };
    std::thread native(produce, VoiceGroup::Native);
    std::thread preview(produce, VoiceGroup::Preview);
    native.join();
    preview.join();
    done = true;
    callback.join();
    EXPECT_EQ(mixer.queuedTotal(), 2u * kPerProducer);
    EXPECT_EQ(total, 2.0 * kPerProducer * 5 / (1 << 20));
}

} // namespace
} // namespace lumatap::audio
