#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace lumatap::audio {

// Two gain groups share one mixer: native key sounds carry their own fixed gain;
// preview voices are also scaled by one shared master gain that a new preview sets,
// including for preview voices still sounding.
enum class VoiceGroup : std::uint8_t { Native = 0, Preview = 1 };

// Sums every playing voice into a mono 44 100 Hz float block, with no voice limit.
//
// play() runs on any thread except the device callback; render() is the device
// callback. They meet only through two lock-free intrusive stacks: producers push new
// voices onto `incoming`, the callback takes the whole stack with one exchange and
// links it into its own voice list; finished voices go back on `retired` for
// producers to reuse. So render() never allocates, never takes a lock, and a burst of
// key presses cannot be refused.
//
// Above full scale: the sum is not normalised (overlapping voices add up, as typing
// fast should sound), then hard-clipped to [-1, 1] once per sample. Clipping only
// bites when many loud voices coincide, and unlike a limiter it never changes the
// loudness of a lone voice or pumps between key presses.
//
// A voice plays samples it does not own: the buffer must stay valid until the voice
// has ended or its group has been stopped.
class Mixer {
public:
    Mixer();
    ~Mixer();

    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Starts a voice at the next render. False only when no memory is left for it.
    bool play(std::span<const float> samples, float gain, VoiceGroup group);

    void setGroupGain(VoiceGroup group, float gain);

    // The device callback: overwrites `out` with the next block of the mix. Returns how
    // many voices sounded in it (0: the block is silence).
    std::size_t render(std::span<float> out) noexcept;

    // Drops every voice of the group at once. Must not run concurrently with render()
    // (the audio output locks its callback out around it).
    void stop(VoiceGroup group);

    // Voices alive after the last render.
    std::size_t liveVoices() const { return live_.load(std::memory_order_relaxed); }
    // Whether voices wait that no render has taken yet.
    bool hasIncoming() const { return incoming_.load(std::memory_order_acquire) != nullptr; }
    // Voices handed to play() so far.
    std::uint64_t queuedTotal() const { return queued_.load(std::memory_order_relaxed); }

private:
    struct Voice {
        const float* data = nullptr;
        std::size_t length = 0;
        std::size_t pos = 0;
        float gain = 0.0f;
        VoiceGroup group = VoiceGroup::Native;
        Voice* next = nullptr;
    };

    static void push(std::atomic<Voice*>& stack, Voice* first, Voice* last) noexcept;
    void adoptIncoming() noexcept;
    static void freeList(Voice* v);

    std::atomic<Voice*> incoming_{nullptr};
    std::atomic<Voice*> retired_{nullptr};
    Voice* active_ = nullptr; // the callback's own list

    std::mutex spareMutex_; // producers only; the callback never touches it
    Voice* spare_ = nullptr;

    std::array<std::atomic<float>, 2> groupGain_;
    std::atomic<std::size_t> live_{0};
    std::atomic<std::uint64_t> queued_{0};
};

} // namespace lumatap::audio
