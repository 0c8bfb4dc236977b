// The band as the program draws it (wide blur layers at reduced resolution) against the
// exact picture of the same frames (every layer at full resolution, exact Gaussian), for
// every style at 1x and 2x, under fast typing: no difference a user could see.
#include "canvasprobe.h"
#include "core/bridge.h"
#include "overlay/catalogue.h"
#include "overlay/clock.h"
#include "overlay/overlayview.h"
#include "overlay/random.h"
#include "render/simd/isa.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace lumatap::overlay {
namespace {

// Keys across the keyboard with a space now and then, 30 a second.
constexpr int kCodes[] = {0x41, 0x53, 0x44, 0x46, 0x4A, 0x4B, 0x4C, 0x20, 0x51, 0x50,
                          0x5A, 0x4D, 0x31, 0x30, 0x0D, 0x20, 0x47, 0x48, 0x54, 0x59};

struct Band {
    Band(const std::string& style, double ratio, bool exact)
        : view({.bridge = bridge, .clock = clock, .random = random}) {
        view.setExactDrawing(exact);
        view.start(900, 120, ratio);
        view.handleSettings(QJsonObject{{QStringLiteral("style"), QString::fromStdString(style)}});
    }
    Bridge bridge;
    ManualClock clock;
    Random random{7};
    OverlayView view;
};

// The bands get the same 1.5 s of typing, 30 keys a second; `look` is called after 0.4 s,
// 1.0 s and 1.5 s, with the frame's number, to draw and compare them.
template <typename Look> void typeInBands(std::vector<std::unique_ptr<Band>>& bands, Look look) {
    for (int frame = 1; frame <= 90; ++frame) {
        for (auto& band : bands) {
            if (frame % 2 == 1) {
                band->view.handleKey(kCodes[(frame / 2) % std::size(kCodes)]);
            }
            band->clock.advance(1.0 / 60);
        }
        if (frame == 24 || frame == 60 || frame == 90) {
            look(frame);
        }
    }
}

TEST(Fidelity, FastDrawingLooksLikeTheExactPicture) {
    for (const StyleEntry& entry : builtinStyles()) {
        const std::string style(entry.id.data(), entry.id.size());
        for (const double ratio : {1.0, 2.0}) {
            std::vector<std::unique_ptr<Band>> bands;
            bands.push_back(std::make_unique<Band>(style, ratio, false));
            bands.push_back(std::make_unique<Band>(style, ratio, true));
            Band& fast = *bands[0];
            Band& exact = *bands[1];
            typeInBands(bands, [&](int frame) {
                fast.view.frame();
                exact.view.frame();
                const probe::Difference d =
                    probe::compare(fast.view.canvas().image(), exact.view.canvas().image());
                std::printf("%-9s @%.0fx frame %2d: %6zu lit, mean %.3f, p99.9 %d\n", style.c_str(),
                            ratio, frame, d.lit, d.mean, d.p999);
                EXPECT_GT(d.lit, 0u) << style << " draws something";
                EXPECT_LE(d.mean, 1.0) << style << " @" << ratio << "x frame " << frame;
                EXPECT_LE(d.p999, 16) << style << " @" << ratio << "x frame " << frame;
            });
        }
    }
}

// Every instruction set the pixel loops run on draws the same picture, to the bit: AVX2's
// eight lanes, SSE2's four and plain C++. Each frame of every style is drawn once each way.
TEST(Fidelity, EveryInstructionSetDrawsTheSameBits) {
    using render::simd::Isa;
    std::vector<Isa> sets;
    for (const Isa isa : {Isa::Avx2, Isa::Sse2, Isa::Scalar}) {
        if (isa <= render::simd::best()) {
            sets.push_back(isa);
        }
    }
    if (sets.size() < 2) {
        GTEST_SKIP() << "only " << render::simd::name(sets.front()) << " in this build";
    }
    for (const StyleEntry& entry : builtinStyles()) {
        const std::string style(entry.id.data(), entry.id.size());
        for (const double ratio : {1.0, 2.0}) {
            std::vector<std::unique_ptr<Band>> bands;
            for (std::size_t i = 0; i < sets.size(); ++i) {
                bands.push_back(std::make_unique<Band>(style, ratio, false));
            }
            typeInBands(bands, [&](int frame) {
                for (std::size_t i = 0; i < sets.size(); ++i) {
                    render::simd::limit(sets[i]);
                    bands[i]->view.frame();
                }
                render::simd::limit(Isa::Avx2);
                for (std::size_t i = 1; i < sets.size(); ++i) {
                    EXPECT_TRUE(bands[i]->view.canvas().image() == bands[0]->view.canvas().image())
                        << style << " @" << ratio << "x frame " << frame << ": "
                        << render::simd::name(sets[i]) << " against "
                        << render::simd::name(sets[0]);
                }
            });
        }
    }
}

} // namespace
} // namespace lumatap::overlay
