#include "audio/synth.h"

#include "core/soundstate.h"

#include <algorithm>
#include <cmath>

namespace lumatap::audio {

namespace {

// The style numbers of the core's sound state and of the banks must be one list.
constexpr bool sameStyles() {
    for (std::size_t i = 0; i < SOUND_STYLES.size(); ++i) {
        if (SOUND_STYLES[i].id != kSoundStyleIds[i]) {
            return false;
        }
    }
    return SOUND_STYLES.size() == kSoundStyleIds.size();
}
static_assert(sameStyles());

double e(double k, double t) {
    return std::exp(-k * t);
}

// Durations of the generators.
constexpr double kClickSeconds = 0.05;
constexpr double kMechanicalSeconds = 0.09;
constexpr double kNoteSeconds = 0.7;
constexpr double kBubbleSeconds = 0.09;
constexpr double kWoodSeconds = 0.14;
constexpr double kMarbleSeconds = 0.2;
constexpr double kSpringSeconds = 0.22;
constexpr double kFireflySeconds = 0.28;
constexpr double kSparkleSeconds = 0.16;
constexpr double kPoyoSeconds = 0.12;
constexpr double kCritSeconds = 0.09;
constexpr double kLootSeconds = 0.16;
constexpr double kBellSeconds = 0.2;
constexpr double kChirpSeconds = 0.14;

std::size_t n(double seconds) {
    return sampleCount(seconds, BankForm::Native);
}

} // namespace

double noteFreq(int semitone) {
    return 261.63 * std::pow(2.0, semitone / 12.0);
}

std::size_t sampleCount(double seconds, BankForm form) {
    const double product = seconds * SAMPLE_RATE;
    if (form == BankForm::Preview) {
        return static_cast<std::size_t>(std::floor(product));
    }
    // The durations are exact decimals whose exact product with the rate is whole;
    // the double product only misses it by rounding.
    return static_cast<std::size_t>(std::llround(product));
}

VoiceBuffer makeClick(int variant) {
    Seeded noise(11 + static_cast<std::uint64_t>(variant));
    double prev = 0.0;
    const double p = 2600.0 * (1.0 + 0.06 * variant);
    return buffer(n(kClickSeconds), [&](double t) {
        const double v = 2.0 * noise.next() - 1.0;
        const double hp = v - prev;
        prev = v;
        return hp * e(260, t) * 0.35 + std::sin(TAU * p * t) * e(180, t) * 0.25;
    });
}

VoiceBuffer makeMechanical(int variant) {
    Seeded noise(101 + static_cast<std::uint64_t>(variant));
    double lp = 0.0;
    const double b = 150.0 * (1.0 + 0.05 * (variant - 2));
    return buffer(n(kMechanicalSeconds), [&](double t) {
        const double v = 2.0 * noise.next() - 1.0;
        lp = lp + (v - lp) * 0.25;
        return lp * e(120, t) * 0.7 + std::sin(TAU * b * t) * e(55, t) * 0.45 +
               std::sin(TAU * 1800.0 * t) * e(400, t) * 0.12;
    });
}

VoiceBuffer makeNote(double freq, BankForm form) {
    return buffer(sampleCount(kNoteSeconds, form), [&](double t) {
        const double env = std::min(1.0, t / 0.004) * e(6.5, t);
        const double tone = std::sin(TAU * freq * t) * 0.55 +
                            std::sin(TAU * (2.0 * freq) * t) * 0.18 * e(4, t) +
                            std::sin(TAU * (3.0 * freq) * t) * 0.07 * e(8, t);
        return tone * env * 0.5;
    });
}

VoiceBuffer makeBubble(double pitch, std::uint64_t seed) {
    Seeded noise(seed);
    double prev = 0.0;
    return buffer(n(kBubbleSeconds), [&](double t) {
        const double v = noise.nextSigned();
        const double hp = v - prev;
        prev = v;
        // The rising frequency multiplies t directly: a deliberate chirp, not a phase integral.
        const double f = (420.0 + 1600.0 * std::min(t / 0.045, 1.0)) * pitch;
        return hp * e(220, t) * 0.28 + std::sin(TAU * f * t) * e(28, t) * 0.55;
    });
}

VoiceBuffer makeWood(double pitch, std::uint64_t seed) {
    Seeded noise(seed);
    return buffer(n(kWoodSeconds), [&](double t) {
        const double tick = noise.nextSigned() * e(380, t) * 0.22;
        const double a = std::sin(TAU * 214.0 * pitch * t) * e(32, t);
        const double b = std::sin(TAU * 428.0 * pitch * t) * e(48, t) * 0.45;
        const double c = std::sin(TAU * 640.0 * pitch * t) * e(70, t) * 0.18;
        return tick + (a + b + c) * 0.62;
    });
}

VoiceBuffer makeMarble(double pitch, std::uint64_t seed) {
    static constexpr std::array<double, 3> kFreq{1860.0, 2970.0, 4630.0};
    Seeded noise(seed);
    // A hit before its start is silent and draws no noise.
    auto hit = [&](double tau, double shift, double amp) {
        if (tau < 0.0) {
            return 0.0;
        }
        double tone = 0.0;
        for (int k = 0; k < 3; ++k) {
            tone += std::sin(TAU * kFreq[static_cast<std::size_t>(k)] * shift * pitch * tau) *
                    std::exp(-tau * (22.0 + 8.0 * k)) * (0.34 - 0.08 * k);
        }
        const double v = noise.nextSigned();
        return (v * std::exp(-500.0 * tau) * 0.12 * amp + tone) * amp;
    };
    return buffer(n(kMarbleSeconds), [&](double t) {
        const double first = hit(t, 1.0, 1.0);
        return first + hit(t - 0.042, 1.06, 0.42);
    });
}

VoiceBuffer makeSpring(double pitch) {
    const double fc = 210.0 * pitch;
    const double fm = 105.0 * pitch;
    return buffer(n(kSpringSeconds), [&](double t) {
        const double index = 7.5 * e(14, t);
        return std::sin(TAU * fc * t + index * std::sin(TAU * fm * t)) * e(11, t) * 0.55;
    });
}

VoiceBuffer makeFirefly(double pitch) {
    const double f = 784.0 * pitch;
    return buffer(n(kFireflySeconds), [&](double t) {
        const double w = 1.0 + 0.012 * std::sin(TAU * 6.0 * t);
        const double body = std::sin(TAU * f * w * t) * std::min(1.0, t / 0.006) * e(7.5, t);
        return body * 0.48 + std::sin(TAU * (3.01 * f) * t) * e(36, t) * 0.22 +
               std::sin(TAU * (5.0 * f) * t) * e(50, t) * 0.06;
    });
}

VoiceBuffer makeSparkle(double pitch, std::uint64_t seed) {
    static constexpr std::array<double, 4> kFreq{1568.0, 1975.5, 2637.0, 3136.0};
    static constexpr std::array<double, 4> kDecay{26.0, 34.0, 46.0, 60.0};
    static constexpr std::array<double, 4> kAmp{0.36, 0.22, 0.15, 0.07};
    std::array<double, 4> phase{};
    Seeded noise(seed);
    double prev = 0.0;
    return bufferState(n(kSparkleSeconds), [&](double t, double dt) {
        double y = 0.0;
        for (std::size_t k = 0; k < 4; ++k) {
            phase[k] += TAU * kFreq[k] * pitch * dt;
            y += std::sin(phase[k]) * std::exp(-t * kDecay[k]) * kAmp[k];
        }
        const double v = noise.nextSigned();
        const double hp = v - prev;
        prev = v;
        return y + hp * e(320, t) * 0.07;
    });
}

VoiceBuffer makePoyo(double pitch) {
    double phase = 0.0;
    return bufferState(n(kPoyoSeconds), [&](double t, double dt) {
        const double f = (250.0 + 280.0 * e(32, t)) * pitch;
        phase += TAU * f * dt;
        return std::sin(phase) * std::min(1.0, t / 0.005) * e(16, t) * 0.62;
    });
}

VoiceBuffer makeCrit(double pitch, std::uint64_t seed) {
    Seeded noise(seed);
    double lp = 0.0;
    double body = 0.0;
    double tick = 0.0;
    return bufferState(n(kCritSeconds), [&](double t, double dt) {
        const double v = noise.nextSigned();
        lp = lp + (v - lp) * 0.35;
        body += TAU * 98.0 * pitch * dt;
        tick += TAU * 2400.0 * pitch * dt;
        return std::sin(body) * e(48, t) * 0.55 + lp * e(90, t) * 0.42 +
               std::sin(tick) * e(220, t) * 0.16;
    });
}

VoiceBuffer makeLoot(double pitch) {
    const double f1 = 659.25 * pitch;
    const double f2 = 783.99 * pitch;
    double p1 = 0.0;
    double p2 = 0.0;
    // A note before its start is silent and its phase stays put.
    auto tone = [](double tau, double f, double amp, double& p) {
        if (tau < 0.0) {
            return 0.0;
        }
        p += TAU * f / SAMPLE_RATE;
        const double env = std::min(1.0, tau / 0.003) * std::exp(-18.0 * tau);
        return (std::sin(p) * 0.62 + std::sin(2.0 * p) * 0.12 * std::exp(-10.0 * tau)) * env * amp;
    };
    return bufferState(n(kLootSeconds), [&](double t, double) {
        const double first = tone(t, f1, 0.7, p1);
        return first + tone(t - 0.048, f2, 0.55, p2);
    });
}

VoiceBuffer makeBell(double pitch) {
    static constexpr std::array<double, 5> kRatio{1.0, 2.02, 2.74, 3.38, 5.16};
    static constexpr std::array<double, 5> kAmp{0.42, 0.18, 0.12, 0.07, 0.04};
    static constexpr std::array<double, 5> kDecay{16.0, 22.0, 30.0, 40.0, 55.0};
    const double f0 = 2480.0 * pitch;
    std::array<double, 5> phase{};
    return bufferState(n(kBellSeconds), [&](double t, double dt) {
        double y = 0.0;
        for (std::size_t k = 0; k < 5; ++k) {
            phase[k] += TAU * f0 * kRatio[k] * dt;
            y += std::sin(phase[k]) * std::exp(-t * kDecay[k]) * kAmp[k];
        }
        return y;
    });
}

VoiceBuffer makeChirp(double pitch) {
    constexpr double kLength = 0.055;
    // Both chirps share one phase: the second continues where the first stopped.
    double phase = 0.0;
    auto chirp = [&](double tau, double amp, double from, double to) {
        if (tau < 0.0 || tau > kLength) {
            return 0.0;
        }
        const double u = tau / kLength;
        phase += TAU * (from + (to - from) * u) * pitch / SAMPLE_RATE;
        return std::sin(phase) * std::min(1.0, tau / 0.004) * (1.0 - u) * amp;
    };
    return bufferState(n(kChirpSeconds), [&](double t, double) {
        const double first = chirp(t, 0.55, 1700.0, 3100.0);
        return first + chirp(t - 0.062, 0.32, 1900.0, 2800.0);
    });
}

int styleNumber(std::string_view id) {
    for (std::size_t i = 0; i < SOUND_STYLES.size(); ++i) {
        if (SOUND_STYLES[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::size_t bankSize(int style) {
    if (style == kStyleScale) {
        return SEMITONES.size();
    }
    return style >= 1 && style < kStyleCount ? 4 : 0;
}

Bank buildBank(int style, BankForm form) {
    const bool native = form == BankForm::Native;
    // Seeds of the noisy pitched banks; the preview seeds all of them 40 + i.
    auto seed = [native](std::uint64_t nativeBase, std::size_t i) {
        return (native ? nativeBase : 40u) + i;
    };
    Bank bank;
    bank.reserve(bankSize(style));
    if (style == kStyleClick || style == kStyleMechanical) {
        for (int v = 0; v < 4; ++v) {
            bank.push_back(style == kStyleClick ? makeClick(v) : makeMechanical(v));
        }
        return bank;
    }
    if (style == kStyleScale) {
        for (int s : SEMITONES) {
            bank.push_back(makeNote(noteFreq(s), form));
        }
        return bank;
    }
    if (bankSize(style) == 0) {
        return bank;
    }
    for (std::size_t i = 0; i < PITCHES.size(); ++i) {
        const double p = PITCHES[i];
        switch (style) {
        case 4:
            bank.push_back(makeBubble(p, seed(40, i)));
            break;
        case 5:
            bank.push_back(makeWood(p, seed(50, i)));
            break;
        case 6:
            bank.push_back(makeMarble(p, seed(60, i)));
            break;
        case 7:
            bank.push_back(makeSpring(p));
            break;
        case 8:
            bank.push_back(makeFirefly(p));
            break;
        case 9:
            bank.push_back(makeSparkle(p, seed(70, i)));
            break;
        case 10:
            bank.push_back(makePoyo(p));
            break;
        case 11:
            bank.push_back(makeCrit(p, seed(80, i)));
            break;
        case 12:
            bank.push_back(makeLoot(p));
            break;
        case 13:
            bank.push_back(makeBell(p));
            break;
        default:
            bank.push_back(makeChirp(p));
            break;
        }
    }
    return bank;
}

std::size_t Banks::totalSamples() const {
    std::size_t total = 0;
    for (const auto& bank : byStyle) {
        for (const auto& voice : bank) {
            total += voice.size();
        }
    }
    return total;
}

Banks buildBanks(BankForm form) {
    Banks banks;
    for (int style = 1; style < kStyleCount; ++style) {
        banks.byStyle[static_cast<std::size_t>(style)] = buildBank(style, form);
    }
    return banks;
}

} // namespace lumatap::audio
