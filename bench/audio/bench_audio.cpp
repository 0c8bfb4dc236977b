// Audio benchmarks: bank rendering, the mixer's cost per device callback, and the
// hand-over latency from a key entering the key road to its voice in the mixer.

#include "audio/audiooutput.h"
#include "audio/mixer.h"
#include "audio/nativeplayer.h"
#include "audio/synth.h"
#include "core/keyforwarder.h"
#include "core/soundstate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace audio = lumatap::audio;

namespace {

void BM_BuildAllBanks(benchmark::State& state) {
    const auto form = state.range(0) == 0 ? audio::BankForm::Native : audio::BankForm::Preview;
    std::size_t samples = 0;
    for (auto _ : state) {
        auto banks = audio::buildBanks(form);
        samples = banks.totalSamples();
        benchmark::DoNotOptimize(banks);
    }
    state.SetLabel(form == audio::BankForm::Native ? "native" : "preview");
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildAllBanks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One device callback of 256 frames with N voices sounding. Each voice reads its own
// region of a long buffer, as voices of different banks and ages would.
void BM_MixerCallback(benchmark::State& state) {
    const auto voices = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kFrames = 256;
    constexpr std::size_t kVoiceLength = 30 * audio::SAMPLE_RATE;
    constexpr std::size_t kStride = 4099; // keeps voices off each other's cache lines
    std::vector<float> source(kVoiceLength + voices * kStride);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = 0.001f * static_cast<float>(i % 997) / 997.0f;
    }
    audio::Mixer mixer;
    auto topUp = [&] {
        for (std::size_t v = mixer.liveVoices(); v < voices; ++v) {
            mixer.play(std::span<const float>(source).subspan(v * kStride, kVoiceLength), 0.5f,
                       audio::VoiceGroup::Native);
        }
    };
    std::vector<float> out(kFrames);
    topUp();
    mixer.render(out);
    for (auto _ : state) {
        mixer.render(out);
        benchmark::DoNotOptimize(out.data());
        if (mixer.liveVoices() < voices) {
            state.PauseTiming();
            mixer.stop(audio::VoiceGroup::Native);
            topUp();
            mixer.render(out);
            state.ResumeTiming();
        }
    }
    state.counters["frames"] = kFrames;
    state.counters["dsp_load"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / audio::SAMPLE_RATE,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerCallback)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

// From KeyForwarder::keyTransition() on the capture side to the voice in the mixer:
// the key channel, the forwarding thread's sound trigger, the sound channel, the audio
// thread's voice choice and the mixer's queue. Arg 0 stops at the queue; arg 1 also
// runs callbacks of 64 frames back to back until one has started the voice (on a real
// device add the wait for the next period and the device's own latency).
void BM_KeyToMixer(benchmark::State& state) {
    const bool untilRendered = state.range(0) == 1;
    lumatap::SoundState sound;
    sound.set(1, 1.0f);
    audio::AudioOutput output(audio::OutputOptions::withoutDevice());
    audio::NativePlayer player(output, sound);
    if (!player.start()) {
        state.SkipWithError("no audio thread");
        return;
    }
    while (player.state() != audio::NativePlayer::State::Playing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> paused{false};
    lumatap::KeyForwarder forwarder(paused, [](std::uint32_t) {});
    forwarder.setSoundTrigger(player.trigger());
    forwarder.start();

    auto& mixer = output.mixer();
    std::vector<float> block(64);
    // As set_sound does: the bank renders once, before the keys that are timed.
    player.prepare(1);
    forwarder.keyTransition(0x41, true);
    while (mixer.queuedTotal() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    forwarder.keyTransition(0x41, false);
    mixer.render(block);
    mixer.stop(audio::VoiceGroup::Native);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto before = mixer.queuedTotal();
        const auto t0 = std::chrono::steady_clock::now();
        forwarder.keyTransition(0x41, true);
        if (untilRendered) {
            do {
                mixer.render(block);
            } while (mixer.liveVoices() == 0);
        } else {
            while (mixer.queuedTotal() == before) {
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
        forwarder.keyTransition(0x41, false);
        mixer.render(block); // adopts the voice so stop() finds it
        mixer.stop(audio::VoiceGroup::Native);
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    state.SetLabel(untilRendered ? "until rendered" : "until queued");
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_KeyToMixer)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
