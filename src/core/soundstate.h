#pragma once

#include <QStringView>

#include <array>
#include <atomic>
#include <string_view>

namespace lumatap {

// The fifteen sound styles; the index is the style number. 0 (`off`) is silent.
inline constexpr std::array<std::string_view, 15> kSoundStyleIds{
    "off",     "click",   "mechanical", "scale", "bubble", "wood", "marble", "spring",
    "firefly", "sparkle", "poyo",       "crit",  "loot",   "bell", "chirp"};

// Style number of an id; 0 (off) for every string that is not a sound style id.
int soundStyleNumber(QStringView id);

// The current sound choice, written by `set_sound` on the main thread and read by
// the key-forwarding and audio threads without locks.
class SoundState {
public:
    void set(int style, float volume);

    int style() const { return style_.load(std::memory_order_relaxed); }
    float volume() const { return volume_.load(std::memory_order_relaxed); }
    bool on() const { return style() != 0; }

private:
    std::atomic<int> style_{0};
    std::atomic<float> volume_{0.5f};
};

} // namespace lumatap
