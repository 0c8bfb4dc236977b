// The blur layer is one of the product's hot loops. Figures: megapixels per second of
// blurred area (the content grown by the blur's reach), per core.
#include "render/bandcanvas.h"
#include "render/blur.h"
#include "render/colour.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using lumatap::render::BandCanvas;
using lumatap::render::GaussianBlur;

// On a shared machine the best of several runs is the figure of the code itself.
double best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double top(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

void setRate(benchmark::State& state, QRect area) {
    const double px = double(area.width()) * area.height();
    state.counters["Mpx/s"] =
        benchmark::Counter(px * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["blurred_px"] = px;
}

// The core on a block of content in a larger buffer. Blur work does not depend on the
// pixel values, so the block is blurred over and over.
void BM_BlurBlock(benchmark::State& state) {
    const double sigma = static_cast<double>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const int w = 2400;
    const int h = 900;
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(w) * h, 0);
    const QRect content(w / 2 - size / 2, h / 2 - size / 2, size, size);
    for (int y = content.top(); y <= content.bottom(); ++y) {
        std::fill_n(buf.begin() + y * w + content.left(), size, 0xff3080c0u);
    }
    GaussianBlur blur;
    QRect out;
    for (auto _ : state) {
        out = blur.apply(buf.data(), w, QSize(w, h), content, sigma);
        benchmark::DoNotOptimize(buf.data());
    }
    setRate(state, out);
}
BENCHMARK(BM_BlurBlock)
    ->ComputeStatistics("min", best)
    ->ComputeStatistics("max", top)
    ->ArgNames({"sigma", "content"})
    ->Args({2, 16})
    ->Args({2, 200})
    ->Args({9, 16})
    ->Args({9, 200})
    ->Args({20, 16})
    ->Args({20, 200})
    ->Unit(benchmark::kMicrosecond);

// The core on a whole band: content everywhere, sigma in device pixels.
void BM_BlurBand(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const double sigma = static_cast<double>(state.range(2));
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(w) * h, 0x80402010u);
    GaussianBlur blur;
    QRect out;
    for (auto _ : state) {
        out = blur.apply(buf.data(), w, QSize(w, h), QRect(0, 0, w, h), sigma);
        benchmark::DoNotOptimize(buf.data());
    }
    setRate(state, out);
}
BENCHMARK(BM_BlurBand)
    ->ComputeStatistics("min", best)
    ->ComputeStatistics("max", top)
    ->ArgNames({"w", "h", "sigma"})
    ->Args({1920, 120, 13})
    ->Args({3840, 240, 13})
    ->Args({3840, 240, 26})
    ->Unit(benchmark::kMillisecond);

// A whole band-wide glow layer through the surface, as the equalizer draws its bars:
// one blur layer of sigma 13 logical units holding a bar every 11 units. Includes
// drawing the bars into the layer, the blur and compositing it onto the band.
void BM_BandGlowLayer(benchmark::State& state) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    const qreal w = 1920;
    const qreal h = 120;
    BandCanvas canvas;
    canvas.resize(w, h, ratio);
    const int bars = static_cast<int>(w / 11);
    for (auto _ : state) {
        auto& s = canvas.beginFrame(false);
        s.save();
        s.setBlur(13);
        for (int i = 0; i < bars; ++i) {
            const qreal barH = h * (0.2 + 0.6 * ((i * 37) % 11) / 10.0);
            s.setGlobalAlpha(0.7);
            s.setFillStyle(lumatap::render::hsb(i * 2.0, 0.8, 1));
            s.fillRect(i * 11.0 + 1, 0, 9, barH);
        }
        s.restore();
        canvas.endFrame();
        benchmark::DoNotOptimize(canvas.image().constBits());
    }
    setRate(state, QRect(QPoint(0, 0), canvas.image().size()));
}
BENCHMARK(BM_BandGlowLayer)
    ->ComputeStatistics("min", best)
    ->ComputeStatistics("max", top)
    ->ArgName("ratio")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// Sixty small per-particle layers, as the equalizer's sparks use (sigma 2.2 * size).
void BM_ParticleLayers(benchmark::State& state) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    BandCanvas canvas;
    canvas.resize(1920, 120, ratio);
    for (auto _ : state) {
        auto& s = canvas.beginFrame(false);
        for (int i = 0; i < 60; ++i) {
            const qreal size = 1.5 + (i % 10) * 0.27;
            const qreal x = 30 + i * 31.0;
            const qreal y = 20 + (i * 13) % 80;
            s.save();
            s.setBlur(2.2 * size);
            s.setFillStyle(lumatap::render::hsb(i * 6.0, 0.8, 1, 0.8));
            s.circle(x, y, 1.8 * size);
            s.fill();
            s.restore();
        }
        canvas.endFrame();
        benchmark::DoNotOptimize(canvas.image().constBits());
    }
}
BENCHMARK(BM_ParticleLayers)
    ->ComputeStatistics("min", best)
    ->ComputeStatistics("max", top)
    ->ArgName("ratio")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
