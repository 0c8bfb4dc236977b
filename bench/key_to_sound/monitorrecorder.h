#pragma once

// Records a PulseAudio sink's monitor, as parec does, but without keeping the sink awake:
// the stream is marked not to inhibit module-suspend-on-idle, so the sink suspends as it
// would with nobody listening, and what it plays after waking is still heard. Each chunk
// is stamped with the time it arrived, so a sound's onset can be placed in time.
//
// The samples arrive on libpulse's own thread; every member is safe from any thread.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

class MonitorRecorder {
public:
    using Clock = std::chrono::steady_clock;

    MonitorRecorder() = default;
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // `server` as in PULSE_SERVER, `source` a monitor ("test.monitor"). Mono 44 100 Hz
    // floats in chunks of about 2 ms.
    bool start(const std::string& server, const std::string& source, std::string& error);

    // When the first and the last sample louder than `level` among those captured at or
    // after `from` were played; nothing when none was.
    struct Sound {
        Clock::time_point onset;
        Clock::time_point end;
    };
    std::optional<Sound> soundAfter(Clock::time_point from, float level) const;
    // Everything recorded so far (what the sink played while it ran).
    std::vector<float> samples() const;

private:
    struct Chunk {
        std::size_t end; // samples received so far, this chunk included
        Clock::time_point at;
    };
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Chunk> chunks_;
};
