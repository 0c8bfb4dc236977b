// One frame of the equalizer under the heaviest load the caps allow (20 events, 16 waves,
// 60 sparks), at the band's common sizes, and its passes one by one. Figures per frame:
// median and 99th percentile in milliseconds; plus the resident memory once warmed up.
#include "core/bridge.h"
#include "overlay/clock.h"
#include "overlay/equalizer.h"
#include "overlay/overlaydriver.h"
#include "overlay/overlayview.h"
#include "overlay/random.h"
#include "themes/theme.h"

#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace lumatap;
using namespace lumatap::overlay;

// Keys across the keyboard, 10 ms apart: every pool ends at its cap.
constexpr int kCodes[] = {0x41, 0x53, 0x44, 0x46, 0x4A, 0x4B, 0x4C, 0x20, 0x51,
                          0x50, 0x5A, 0x4D, 0x31, 0x30, 0x0D, 0x08, 0x47, 0x48,
                          0x54, 0x59, 0x45, 0x52, 0x55, 0x49, 0x4F};

double residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble();
        }
    }
    return 0;
}

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        return;
    }
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * double(ms.size())))];
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
}

struct LoadedBand {
    LoadedBand(double w, double h, double ratio)
        : view({.bridge = bridge, .clock = clock, .random = random}) {
        view.start(w, h, ratio);
        for (const int code : kCodes) {
            view.handleKey(code);
            clock.advance(0.01);
        }
    }
    Bridge bridge;
    ManualClock clock;
    Random random{1};
    OverlayView view;
};

// The whole frame as the loop runs it: prune, theme, flip, the three passes.
void BM_EqualizerFrame(benchmark::State& state) {
    const double ratio = static_cast<double>(state.range(2));
    LoadedBand band(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)),
                    ratio);
    if (band.view.events().size() != MAX_EVENTS || band.view.waves().size() != MAX_WAVES ||
        band.view.particles().size() != MAX_PARTICLES) {
        state.SkipWithError("pools not at their caps");
        return;
    }
    std::vector<double> ms;
    ms.reserve(100000);
    int i = 0;
    for (auto _ : state) {
        // Everything stays alive from 0.3 to 0.33 s; the noise keeps moving.
        band.clock.set(0.3 + 0.001 * (i++ % 30));
        const auto t0 = std::chrono::steady_clock::now();
        band.view.frame();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    report(state, ms);
    state.counters["rss_MiB"] = residentKiB() / 1024;
}
BENCHMARK(BM_EqualizerFrame)
    ->Args({1920, 120, 1})
    ->Args({3840, 240, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// The passes alone, on the same load, to see where a frame's time goes.
enum Pass { Heights, Waves, ColumnsGlow, ColumnsSharp, Sparks, Clear };

void BM_EqualizerPass(benchmark::State& state) {
    const auto pass = static_cast<Pass>(state.range(0));
    LoadedBand band(1920, 120, 1);
    render::BandCanvas canvas;
    canvas.resize(1920, 120, 1);
    const double t = 0.3;
    std::vector<double> heights;
    computeBarHeights(heights, barCount(1920), t, t, band.view.events());
    render::Path path;
    const themes::Theme& theme = themes::BUILTIN[0];
    std::vector<double> ms;
    ms.reserve(100000);
    for (auto _ : state) {
        render::Surface& s = canvas.beginFrame(false);
        const auto t0 = std::chrono::steady_clock::now();
        switch (pass) {
        case Heights:
            computeBarHeights(heights, barCount(1920), t, t, band.view.events());
            break;
        case Waves:
            drawWaves(s, 1920, 120, t, band.view.waves(), {theme, 1, 1});
            break;
        case ColumnsGlow:
            drawColumns(s, 1920, 120, heights, {theme, 1, 1}, path);
            break;
        case ColumnsSharp:
            drawColumns(s, 1920, 120, heights, {theme, 0, 1}, path);
            break;
        case Sparks:
            drawParticles(s, 1920, 120, t, band.view.particles(), {theme, 1, 1});
            break;
        case Clear:
            break;
        }
        canvas.endFrame();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    report(state, ms);
}
BENCHMARK(BM_EqualizerPass)
    ->ArgName("pass")
    ->DenseRange(Heights, Clear)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // On the main thread, as the program draws its frames (see OverlayDriver).
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
