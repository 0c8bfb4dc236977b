#include "monitorrecorder.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 44100;

bool ready(pa_context_state_t s) {
    return s == PA_CONTEXT_READY;
}
bool gone(pa_context_state_t s) {
    return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
}

} // namespace

MonitorRecorder::~MonitorRecorder() {
    if (loop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void MonitorRecorder::onState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorRecorder*>(self)->loop_, 0);
}

void MonitorRecorder::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorRecorder*>(self)->loop_, 0);
}

void MonitorRecorder::onRead(pa_stream* stream, std::size_t, void* self) {
    auto* r = static_cast<MonitorRecorder*>(self);
    const auto now = Clock::now();
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
           bytes > 0) {
        const std::size_t n = bytes / sizeof(float);
        std::lock_guard lock(r->mutex_);
        const std::size_t old = r->samples_.size();
        r->samples_.resize(old + n, 0.0f); // a hole (no data) stays silent
        if (data != nullptr) {
            std::memcpy(r->samples_.data() + old, data, n * sizeof(float));
        }
        r->chunks_.push_back({r->samples_.size(), now});
        pa_stream_drop(stream);
    }
}

bool MonitorRecorder::start(const std::string& server, const std::string& source,
                            std::string& error) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        error = "no main loop";
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bench_key_to_sound");
    pa_context_set_state_callback(context_, &MonitorRecorder::onState, this);
    if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        error = "cannot connect to " + server;
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    while (!ready(pa_context_get_state(context_)) && !gone(pa_context_get_state(context_))) {
        pa_threaded_mainloop_wait(loop_);
    }
    bool ok = ready(pa_context_get_state(context_));
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
        stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
        pa_stream_set_read_callback(stream_, &MonitorRecorder::onRead, this);
        pa_stream_set_state_callback(stream_, &MonitorRecorder::onStreamState, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(2000, &spec));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        ok = pa_stream_connect_record(stream_, source.c_str(), &attr, flags) == 0;
        while (ok && pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
            pa_threaded_mainloop_wait(loop_);
        }
        ok = ok && pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) {
        error = "cannot record " + source;
    }
    return ok;
}

std::optional<MonitorRecorder::Sound> MonitorRecorder::soundAfter(Clock::time_point from,
                                                                  float level) const {
    std::lock_guard lock(mutex_);
    std::optional<Sound> sound;
    std::size_t begin = 0;
    for (const Chunk& c : chunks_) {
        if (c.at >= from) {
            for (std::size_t i = begin; i < c.end; ++i) {
                if (std::fabs(samples_[i]) <= level) {
                    continue;
                }
                const double behind = static_cast<double>(c.end - i) / kRate;
                const auto at = c.at - std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(behind));
                if (!sound) {
                    sound = Sound{at, at};
                }
                sound->end = at;
            }
        }
        begin = c.end;
    }
    return sound;
}

std::vector<float> MonitorRecorder::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}
