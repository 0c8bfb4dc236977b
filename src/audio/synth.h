#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumatap::audio {

// Every typing sound is synthesised here; nothing is loaded from files. All
// arithmetic is double precision and each sample is stored as a float, so the same
// arguments always give bit-identical buffers.

inline constexpr int SAMPLE_RATE = 44100;
inline constexpr double TAU = 6.283185307179586;

// C-major pentatonic over two octaves, C4 to C6.
inline constexpr std::array<int, 11> SEMITONES{0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24};
inline constexpr std::array<double, 4> PITCHES{0.94, 1, 1.06, 1.12};

double noteFreq(int semitone);

struct SoundStyle {
    std::string_view id;
    std::string_view name; // as shown in the sound picker
};

// In style-number order; entry 0 (`off`) has no bank.
inline constexpr std::array<SoundStyle, 15> SOUND_STYLES{{
    {"off", "关闭"},
    {"click", "清脆"},
    {"mechanical", "机械"},
    {"scale", "音阶"},
    {"bubble", "气泡"},
    {"wood", "木鱼"},
    {"marble", "弹珠"},
    {"spring", "弹簧"},
    {"firefly", "萤火"},
    {"sparkle", "闪光"},
    {"poyo", "软糖"},
    {"crit", "暴击"},
    {"loot", "拾取"},
    {"bell", "铃铛"},
    {"chirp", "啾啾"},
}};

inline constexpr int kStyleOff = 0;
inline constexpr int kStyleClick = 1;
inline constexpr int kStyleMechanical = 2;
inline constexpr int kStyleScale = 3;
inline constexpr int kStyleCount = 15;

using VoiceBuffer = std::vector<float>;
using Bank = std::vector<VoiceBuffer>;

// The two players render the same banks with two small differences: the seeds of
// wood, marble, sparkle and crit, and the length of the scale notes (the preview
// evaluates 0.7 × 44 100 in double precision and gets 30869).
enum class BankForm { Native, Preview };

// Seeded noise: a xorshift64 whose draws are (state mod 10^6) / 10^6.
class Seeded {
public:
    explicit Seeded(std::uint64_t seed)
        : s_((seed * 0x9E3779B97F4A7C15ull) | 1u) {}

    double next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return static_cast<double>(s_ % 1000000u) / 1000000.0;
    }
    double nextSigned() { return 2.0 * next() - 1.0; }

private:
    std::uint64_t s_;
};

// floor(seconds × 44 100): the native player's exact counts, or the preview's double product.
std::size_t sampleCount(double seconds, BankForm form = BankForm::Native);

// Time renderer: sample i is f(t) with t = i / 44 100 recomputed for every i, stored
// unclamped. f is called once per sample, in order, and may keep state.
template <typename F> VoiceBuffer buffer(std::size_t samples, F&& f) {
    VoiceBuffer out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        out[i] = static_cast<float>(f(t));
    }
    return out;
}

// Stateful renderer: t is accumulated by adding dt (not recomputed), and every sample
// is clamped to [-1, 1] because its generators integrate phases that may sum above it.
template <typename F> VoiceBuffer bufferState(std::size_t samples, F&& f) {
    VoiceBuffer out(samples);
    const double dt = 1.0 / SAMPLE_RATE;
    double t = 0.0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double y = f(t, dt);
        out[i] = static_cast<float>(y > 1.0 ? 1.0 : (y < -1.0 ? -1.0 : y));
        t += dt;
    }
    return out;
}

VoiceBuffer makeClick(int variant);
VoiceBuffer makeMechanical(int variant);
VoiceBuffer makeNote(double freq, BankForm form = BankForm::Native);
VoiceBuffer makeBubble(double pitch, std::uint64_t seed);
VoiceBuffer makeWood(double pitch, std::uint64_t seed);
VoiceBuffer makeMarble(double pitch, std::uint64_t seed);
VoiceBuffer makeSpring(double pitch);
VoiceBuffer makeFirefly(double pitch);
VoiceBuffer makeSparkle(double pitch, std::uint64_t seed);
VoiceBuffer makePoyo(double pitch);
VoiceBuffer makeCrit(double pitch, std::uint64_t seed);
VoiceBuffer makeLoot(double pitch);
VoiceBuffer makeBell(double pitch);
VoiceBuffer makeChirp(double pitch);

// Style number of an id, or -1 when it names no sound style.
int styleNumber(std::string_view id);

// Number of voices in a style's bank (0 for `off` and out-of-range numbers).
std::size_t bankSize(int style);

// The bank of one style (empty for `off`).
Bank buildBank(int style, BankForm form);

// All fourteen banks, indexed by style number (entry 0 stays empty), rendered in
// style order. Rendering takes a few milliseconds and is never done on the key path.
struct Banks {
    std::array<Bank, kStyleCount> byStyle;

    const Bank& operator[](int style) const { return byStyle[static_cast<std::size_t>(style)]; }
    std::size_t totalSamples() const;
};

Banks buildBanks(BankForm form);

} // namespace lumatap::audio
