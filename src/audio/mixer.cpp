#include "audio/mixer.h"

#include <algorithm>
#include <new>

namespace lumatap::audio {

Mixer::Mixer() {
    for (auto& g : groupGain_) {
        g.store(1.0f, std::memory_order_relaxed);
    }
}

Mixer::~Mixer() {
    freeList(incoming_.exchange(nullptr));
    freeList(retired_.exchange(nullptr));
    freeList(active_);
    freeList(spare_);
}

void Mixer::freeList(Voice* v) {
    while (v != nullptr) {
        Voice* next = v->next;
        delete v;
        v = next;
    }
}

void Mixer::push(std::atomic<Voice*>& stack, Voice* first, Voice* last) noexcept {
    Voice* head = stack.load(std::memory_order_relaxed);
    do {
        last->next = head;
    } while (!stack.compare_exchange_weak(head, first, std::memory_order_release,
                                          std::memory_order_relaxed));
}

bool Mixer::play(std::span<const float> samples, float gain, VoiceGroup group) {
    if (samples.empty()) {
        return true;
    }
    Voice* v = nullptr;
    {
        std::lock_guard lock(spareMutex_);
        if (spare_ == nullptr) {
            // Take back everything the callback has finished with, in one exchange.
            spare_ = retired_.exchange(nullptr, std::memory_order_acquire);
        }
        if (spare_ != nullptr) {
            v = spare_;
            spare_ = v->next;
        }
    }
    if (v == nullptr) {
        v = new (std::nothrow) Voice;
        if (v == nullptr) {
            return false;
        }
    }
    v->data = samples.data();
    v->length = samples.size();
    v->pos = 0;
    v->gain = gain;
    v->group = group;
    push(incoming_, v, v);
    queued_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void Mixer::setGroupGain(VoiceGroup group, float gain) {
    groupGain_[static_cast<std::size_t>(group)].store(gain, std::memory_order_relaxed);
}

void Mixer::adoptIncoming() noexcept {
    Voice* v = incoming_.exchange(nullptr, std::memory_order_acquire);
    while (v != nullptr) {
        Voice* next = v->next;
        v->next = active_;
        active_ = v;
        v = next;
    }
}

std::size_t Mixer::render(std::span<float> out) noexcept {
    adoptIncoming();
    std::fill(out.begin(), out.end(), 0.0f);
    const std::array<float, 2> groupGain{groupGain_[0].load(std::memory_order_relaxed),
                                         groupGain_[1].load(std::memory_order_relaxed)};
    float* const dst = out.data();
    const std::size_t frames = out.size();
    std::size_t live = 0;
    std::size_t sounded = 0;
    Voice** link = &active_;
    while (Voice* v = *link) {
        ++sounded;
        const std::size_t count = std::min(frames, v->length - v->pos);
        const float g = v->gain * groupGain[static_cast<std::size_t>(v->group)];
        const float* src = v->data + v->pos;
        for (std::size_t i = 0; i < count; ++i) {
            dst[i] += src[i] * g;
        }
        v->pos += count;
        if (v->pos == v->length) {
            *link = v->next;
            push(retired_, v, v);
        } else {
            link = &v->next;
            ++live;
        }
    }
    for (std::size_t i = 0; i < frames; ++i) {
        dst[i] = std::clamp(dst[i], -1.0f, 1.0f);
    }
    live_.store(live, std::memory_order_relaxed);
    return sounded;
}

void Mixer::stop(VoiceGroup group) {
    adoptIncoming();
    std::size_t live = 0;
    Voice** link = &active_;
    while (Voice* v = *link) {
        if (v->group == group) {
            *link = v->next;
            push(retired_, v, v);
        } else {
            link = &v->next;
            ++live;
        }
    }
    live_.store(live, std::memory_order_relaxed);
}

} // namespace lumatap::audio
