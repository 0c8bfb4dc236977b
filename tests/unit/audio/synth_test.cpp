#include "audio/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace lumatap::audio {
namespace {

TEST(Noise, SeedElevenStartsWithTheKnownDraws) {
    Seeded noise(11);
    EXPECT_DOUBLE_EQ(noise.next(), 0.147854);
    EXPECT_DOUBLE_EQ(noise.next(), 0.820825);
    EXPECT_DOUBLE_EQ(noise.next(), 0.652114);

    Seeded signedNoise(11);
    EXPECT_DOUBLE_EQ(signedNoise.nextSigned(), 2 * 0.147854 - 1);

    // Seed 0 would be a stuck xorshift state without the low bit.
    Seeded zero(0);
    const double a = zero.next();
    EXPECT_NE(a, zero.next());
}

TEST(Renderers, TimeRendererRecomputesTAndStoresUnclamped) {
    std::vector<double> times;
    const auto out = buffer(5000, [&](double t) {
        times.push_back(t);
        return times.size() == 1 ? 2.5 : -3.0;
    });
    ASSERT_EQ(out.size(), 5000u);
    EXPECT_EQ(out[0], 2.5f);
    EXPECT_EQ(out[1], -3.0f);
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(times[i], static_cast<double>(i) / 44100) << i;
    }
}

TEST(Renderers, StatefulRendererAccumulatesTAndClamps) {
    std::vector<double> times;
    const std::vector<double> values{2.5, -3.0, 0.25, 1.0000001, -1.0};
    const auto out = bufferState(5000, [&](double t, double dt) {
        EXPECT_EQ(dt, 1.0 / 44100);
        times.push_back(t);
        return values[(times.size() - 1) % values.size()];
    });
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 0.25f);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[4], -1.0f);

    double t = 0;
    bool driftsFromRecomputed = false;
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(times[i], t) << i;
        driftsFromRecomputed |= t != static_cast<double>(i) / 44100;
        t += 1.0 / 44100;
    }
    EXPECT_TRUE(driftsFromRecomputed) << "t must be accumulated, not recomputed";
}

struct LengthCase {
    const char* name;
    std::function<VoiceBuffer()> make;
    std::size_t samples;
};

TEST(Generators, BufferLengths) {
    const std::vector<LengthCase> cases{
        {"click", [] { return makeClick(0); }, 2205},
        {"mechanical", [] { return makeMechanical(3); }, 3969},
        {"note", [] { return makeNote(440); }, 30870},
        {"note preview", [] { return makeNote(440, BankForm::Preview); }, 30869},
        {"bubble", [] { return makeBubble(1, 40); }, 3969},
        {"wood", [] { return makeWood(1, 50); }, 6174},
        {"marble", [] { return makeMarble(1, 60); }, 8820},
        {"spring", [] { return makeSpring(1); }, 9702},
        {"firefly", [] { return makeFirefly(1); }, 12348},
        {"sparkle", [] { return makeSparkle(1, 70); }, 7056},
        {"poyo", [] { return makePoyo(1); }, 5292},
        {"crit", [] { return makeCrit(1, 80); }, 3969},
        {"loot", [] { return makeLoot(1); }, 7056},
        {"bell", [] { return makeBell(1); }, 8820},
        {"chirp", [] { return makeChirp(1); }, 6174},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make().size(), c.samples) << c.name;
    }
}

TEST(Generators, FirstSamples) {
    // prev starts at 0 and the ping is 0 at t = 0.
    EXPECT_EQ(makeClick(0)[0], static_cast<float>(0.35 * (2 * 0.147854 - 1)));
    EXPECT_EQ(makeClick(0)[0], -0.2465022f);

    // Pure sines of t start at 0.
    EXPECT_EQ(makeNote(noteFreq(0))[0], 0.0f);
    EXPECT_EQ(makeSpring(1.12)[0], 0.0f);
    EXPECT_EQ(makeFirefly(0.94)[0], 0.0f);

    // Stateful oscillators advance their phase before the first sine.
    const double f0 = 2480.0;
    const double step = TAU * f0 / 44100;
    EXPECT_GT(makeBell(1)[0], 0.0f);
    EXPECT_NEAR(makeBell(1)[0],
                std::sin(step) * 0.42 + std::sin(step * 2.02) * 0.18 +
                    std::sin(step * 2.74) * 0.12 + std::sin(step * 3.38) * 0.07 +
                    std::sin(step * 5.16) * 0.04,
                1e-6);
}

TEST(Generators, ChirpIsSilentBetweenAndAfterItsTwoChirps) {
    for (double pitch : PITCHES) {
        const auto chirp = makeChirp(pitch);
        EXPECT_NE(chirp[2425], 0.0f) << pitch;
        for (std::size_t i = 2426; i <= 2734; ++i) {
            ASSERT_EQ(chirp[i], 0.0f) << "sample " << i << " pitch " << pitch;
        }
        EXPECT_NE(chirp[2735], 0.0f) << pitch;
        EXPECT_NE(chirp[5159], 0.0f) << pitch;
        for (std::size_t i = 5160; i < chirp.size(); ++i) {
            ASSERT_EQ(chirp[i], 0.0f) << "sample " << i << " pitch " << pitch;
        }
    }

    // The second chirp picks up the phase where the first one stopped.
    double t = 0;
    double phase = 0;
    for (int i = 0; i < 2735; ++i) {
        if (t <= 0.055) {
            phase += TAU * (1700 + 1400 * (t / 0.055)) / 44100;
        }
        t += 1.0 / 44100;
    }
    const double tau = t - 0.062;
    phase += TAU * (1900 + 900 * (tau / 0.055)) / 44100;
    const double expected = std::sin(phase) * (tau / 0.004) * (1 - tau / 0.055) * 0.32;
    EXPECT_NEAR(makeChirp(1)[2735], expected, 1e-7);
}

TEST(Generators, LootHoldsOnlyItsFirstNoteBeforeSample2117) {
    const double pitch = 1.06;
    const auto loot = makeLoot(pitch);
    const double f1 = 659.25 * pitch;
    const double f2 = 783.99 * pitch;
    double t = 0;
    double p1 = 0;
    double firstAtOnset = 0;
    for (int i = 0; i <= 2117; ++i) {
        p1 += TAU * f1 / 44100;
        const double env = std::min(1.0, t / 0.003) * std::exp(-18 * t);
        const double first =
            (std::sin(p1) * 0.62 + std::sin(2 * p1) * 0.12 * std::exp(-10 * t)) * env * 0.7;
        if (i < 2117) {
            ASSERT_EQ(loot[static_cast<std::size_t>(i)], static_cast<float>(first)) << i;
        } else {
            firstAtOnset = first;
            break;
        }
        t += 1.0 / 44100;
    }
    // At 2117 the second note sounds with its phase advanced exactly once.
    const double tau = t - 0.048;
    ASSERT_GT(tau, 0.0);
    const double p2 = TAU * f2 / 44100;
    const double second = (std::sin(p2) * 0.62 + std::sin(2 * p2) * 0.12 * std::exp(-10 * tau)) *
                          (tau / 0.003) * std::exp(-18 * tau) * 0.55;
    EXPECT_NE(loot[2117], static_cast<float>(firstAtOnset));
    EXPECT_NEAR(loot[2117], firstAtOnset + second, 1e-7);
}

TEST(Generators, MarbleReboundDrawsNoNoiseBeforeItStarts) {
    // One noise source for both hits: the rebound must not draw before sample 1853,
    // or its first noise value (loud at its onset) comes from the wrong place in the stream.
    const double pitch = 1;
    const double freq[3] = {1860, 2970, 4630};
    auto tone = [&](double tau, double shift) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            sum += std::sin(TAU * freq[k] * shift * pitch * tau) * std::exp(-tau * (22 + 8 * k)) *
                   (0.34 - 0.08 * k);
        }
        return sum;
    };
    Seeded noise(60);
    for (int i = 0; i < 1853; ++i) {
        noise.next();
    }
    const double t = 1853.0 / 44100;
    const double first = noise.nextSigned() * std::exp(-500 * t) * 0.12 + tone(t, 1);
    const double tau = t - 0.042;
    const double rebound =
        (noise.nextSigned() * std::exp(-500 * tau) * 0.12 * 0.42 + tone(tau, 1.06)) * 0.42;
    const auto marble = makeMarble(pitch, 60);
    EXPECT_NEAR(marble[1853], first + rebound, 1e-6);
    EXPECT_GT(std::abs(rebound), 1e-3);
}

TEST(Scale, NoteFrequencies) {
    EXPECT_DOUBLE_EQ(noteFreq(SEMITONES[0]), 261.63);
    EXPECT_NEAR(noteFreq(SEMITONES[1]), 293.67, 0.005);
    EXPECT_DOUBLE_EQ(noteFreq(SEMITONES[5]), 523.26);
    EXPECT_DOUBLE_EQ(noteFreq(SEMITONES[10]), 1046.52);
}

TEST(Banks, LayoutAndTotalSize) {
    const auto native = buildBanks(BankForm::Native);
    EXPECT_TRUE(native[0].empty());
    for (int style = 1; style < kStyleCount; ++style) {
        EXPECT_EQ(native[style].size(), bankSize(style))
            << SOUND_STYLES[static_cast<std::size_t>(style)].id;
    }
    EXPECT_EQ(native[kStyleScale].size(), 11u);
    EXPECT_EQ(native.totalSamples(), 681786u);
    EXPECT_EQ(native[kStyleScale][5], makeNote(523.26));
    EXPECT_EQ(buildBanks(BankForm::Preview).totalSamples(), 681786u - 11u);
}

TEST(Banks, RenderingIsBitIdentical) {
    EXPECT_EQ(buildBanks(BankForm::Native).byStyle, buildBanks(BankForm::Native).byStyle);
    EXPECT_EQ(buildBanks(BankForm::Preview).byStyle, buildBanks(BankForm::Preview).byStyle);
    EXPECT_NE(makeClick(0), makeClick(1));
    EXPECT_NE(makeWood(1, 50), makeWood(1, 51));
}

TEST(Banks, NativeAndPreviewDifferOnlyInFourSeedsAndTheNoteLength) {
    const auto native = buildBanks(BankForm::Native);
    const auto preview = buildBanks(BankForm::Preview);
    for (int style = 1; style < kStyleCount; ++style) {
        const std::string id(SOUND_STYLES[static_cast<std::size_t>(style)].id);
        const bool reseeded = id == "wood" || id == "marble" || id == "sparkle" || id == "crit";
        ASSERT_EQ(native[style].size(), preview[style].size()) << id;
        for (std::size_t i = 0; i < native[style].size(); ++i) {
            const auto& a = native[style][i];
            const auto& b = preview[style][i];
            if (id == "scale") {
                ASSERT_EQ(a.size(), 30870u);
                ASSERT_EQ(b.size(), 30869u);
                EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin())) << id << i;
            } else if (reseeded) {
                EXPECT_EQ(a.size(), b.size());
                EXPECT_NE(a, b) << id << i;
            } else {
                EXPECT_EQ(a, b) << id << i;
            }
        }
    }
    EXPECT_EQ(native[5][1], makeWood(1, 51));
    EXPECT_EQ(preview[5][1], makeWood(1, 41));
    EXPECT_EQ(native[4][1], makeBubble(1, 41));
    EXPECT_EQ(preview[4][1], makeBubble(1, 41));
    EXPECT_EQ(native[6][3], makeMarble(1.12, 63));
    EXPECT_EQ(native[9][0], makeSparkle(0.94, 70));
    EXPECT_EQ(native[11][2], makeCrit(1.06, 82));
}

} // namespace
} // namespace lumatap::audio
