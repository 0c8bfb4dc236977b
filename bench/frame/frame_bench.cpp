// Frames of every style under the fastest plausible typing, at the band's common sizes;
// the equalizer also frozen with every pool at its cap, and its passes one by one.
// Figures per frame: median, 99th percentile and worst in milliseconds of the drawing
// thread's own processor time (what a frame costs one core, even on a busy machine); plus
// the resident memory once warmed up.
#include "core/bridge.h"
#include "overlay/catalogue.h"
#include "overlay/clock.h"
#include "overlay/overlaydriver.h"
#include "overlay/overlayview.h"
#include "overlay/random.h"
#include "overlay/styles/equalizer.h"
#include "themes/theme.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace lumatap;

// The calling thread's processor time, in milliseconds.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}
using namespace lumatap::overlay;
using Equalizer = styles::EqualizerStyle;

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
    state.counters["max_ms"] = ms.back();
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
    const Equalizer& equalizer() const {
        return dynamic_cast<const Equalizer&>(*view.style(u"equalizer"));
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
    if (band.view.events().size() != MAX_EVENTS ||
        band.equalizer().waves().size() != Equalizer::MAX_WAVES ||
        band.equalizer().particles().size() != Equalizer::MAX_PARTICLES) {
        state.SkipWithError("pools not at their caps");
        return;
    }
    std::vector<double> ms;
    ms.reserve(100000);
    int i = 0;
    for (auto _ : state) {
        // Everything stays alive from 0.3 to 0.33 s; the noise keeps moving.
        band.clock.set(0.3 + 0.001 * (i++ % 30));
        const double t0 = threadMs();
        band.view.frame();
        ms.push_back(threadMs() - t0);
    }
    report(state, ms);
    state.counters["rss_MiB"] = residentKiB() / 1024;
}
BENCHMARK(BM_EqualizerFrame)
    ->Args({1920, 120, 1})
    ->Args({1920, 120, 2}) // logical size: 3840 × 240 device pixels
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
    Equalizer::computeBarHeights(heights, Equalizer::barCount(1920), t, t, band.view.events());
    render::Path path;
    const themes::Theme& theme = themes::BUILTIN[0];
    const Frame frame{.w = 1920, .H = 120, .t = t, .theme = theme};
    const Frame sharp{.w = 1920, .H = 120, .t = t, .theme = theme, .glow = 0};
    std::vector<double> ms;
    ms.reserve(100000);
    for (auto _ : state) {
        render::Surface& s = canvas.beginFrame(false);
        const double t0 = threadMs();
        switch (pass) {
        case Heights:
            Equalizer::computeBarHeights(heights, Equalizer::barCount(1920), t, t,
                                         band.view.events());
            break;
        case Waves:
            Equalizer::drawWaves(s, frame, band.equalizer().waves());
            break;
        case ColumnsGlow:
            Equalizer::drawColumns(s, frame, heights, path);
            break;
        case ColumnsSharp:
            Equalizer::drawColumns(s, sharp, heights, path);
            break;
        case Sparks:
            Equalizer::drawParticles(s, frame, band.equalizer().particles());
            break;
        case Clear:
            break;
        }
        canvas.endFrame();
        ms.push_back(threadMs() - t0);
    }
    report(state, ms);
}
BENCHMARK(BM_EqualizerPass)
    ->ArgName("pass")
    ->DenseRange(Heights, Clear)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1);

// A style's frames while keys come at 30 a second (every second frame at 60 Hz, a space
// every eighth key), after 5 s of that so every pool is in its steady state: the caps
// hold, and entities of every age are on the band. Only the frame itself is timed.
void BM_StyleFrame(benchmark::State& state, QLatin1StringView style, double w, double h,
                   double ratio) {
    Bridge bridge;
    ManualClock clock;
    Random random{1};
    OverlayView view({.bridge = bridge, .clock = clock, .random = random});
    view.start(w, h, ratio);
    view.handleSettings(QJsonObject{{QStringLiteral("style"), QString(style)}});
    int frameNo = 0;
    std::size_t key = 0;
    auto step = [&] {
        if (frameNo++ % 2 == 0) {
            view.handleKey(key % 8 == 7 ? 0x20 : kCodes[key % std::size(kCodes)]);
            ++key;
        }
        clock.advance(1.0 / 60);
    };
    for (int i = 0; i < 300; ++i) {
        step();
        view.frame();
    }
    std::vector<double> ms;
    ms.reserve(100000);
    for (auto _ : state) {
        step();
        const double t0 = threadMs();
        view.frame();
        ms.push_back(threadMs() - t0);
    }
    report(state, ms);
    state.counters["rss_MiB"] = residentKiB() / 1024;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    struct Size {
        double w, h, ratio;
        const char* name;
    };
    for (const StyleEntry& entry : builtinStyles()) {
        const QLatin1StringView style = entry.id;
        for (const Size& size :
             {Size{1920, 120, 1, "1920x120@1x"}, Size{1920, 120, 2, "3840x240@2x"}}) {
            benchmark::RegisterBenchmark(
                ("BM_StyleFrame/" + std::string(style.data(), style.size()) + "/" + size.name)
                    .c_str(),
                [=](benchmark::State& state) {
                    BM_StyleFrame(state, style, size.w, size.h, size.ratio);
                })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2);
        }
    }
    benchmark::Initialize(&argc, argv);
    // On the main thread, as the program draws its frames (see OverlayDriver).
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
