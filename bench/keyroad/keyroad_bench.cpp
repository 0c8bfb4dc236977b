// What the key road costs per key: the capture side (held-key table, pause chord, channel
// send) on the thread that must never wait, and the forwarding steps with their gates
// (pause, password field, chord). Figures: nanoseconds per key press.
#include "core/keyforwarder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

namespace {

using lumatap::KeyForwarder;
using lumatap::PasswordGuard;

// A key-down and its key-up on the capture thread, letters and both Shift keys in turn,
// with the forwarding thread running behind it.
void BM_CaptureKeyPress(benchmark::State& state) {
    std::atomic<bool> paused{false};
    std::atomic<bool> chordOn{true};
    PasswordGuard guard;
    std::atomic<std::uint64_t> emitted{0};
    KeyForwarder forwarder(paused, [&](std::uint32_t) { emitted.fetch_add(1); });
    forwarder.setPasswordGuard(&guard);
    forwarder.setPauseChord(&chordOn, [] {});
    forwarder.start();
    const std::uint32_t codes[] = {0x41, 0x53, 0xA0, 0x44, 0xA1, 0x46, 0x20, 0x4A};
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint32_t code = codes[i++ % std::size(codes)];
        forwarder.keyTransition(code, true);
        forwarder.keyTransition(code, false);
    }
    state.counters["keys"] = static_cast<double>(state.iterations());
}
BENCHMARK(BM_CaptureKeyPress);

// The forwarding steps for one key, by gate: 0 open, 1 paused, 2 in a password field.
void BM_ForwardKey(benchmark::State& state) {
    std::atomic<bool> paused{state.range(0) == 1};
    std::atomic<bool> chordOn{true};
    PasswordGuard guard;
    guard.setPasswordFocus(state.range(0) == 2);
    std::uint64_t emitted = 0;
    KeyForwarder forwarder(paused, [&](std::uint32_t) { ++emitted; });
    forwarder.setPasswordGuard(&guard);
    forwarder.setPauseChord(&chordOn, [] {});
    for (auto _ : state) {
        forwarder.forward(0x41);
        benchmark::DoNotOptimize(emitted);
    }
}
BENCHMARK(BM_ForwardKey)->Arg(0)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
