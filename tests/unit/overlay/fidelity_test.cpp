// The band as the program draws it (wide blur layers at reduced resolution) against the
// exact picture of the same frames (every layer at full resolution, exact Gaussian), for
// every style at 1x and 2x, under fast typing: no difference a user could see.
#include "canvasprobe.h"
#include "core/bridge.h"
#include "overlay/catalogue.h"
#include "overlay/clock.h"
#include "overlay/overlayview.h"
#include "overlay/random.h"
#include "render/simdblend.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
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

// Both bands get the same 1.5 s of typing, 30 keys a second; `look` is called after 0.4 s,
// 1.0 s and 1.5 s, with the frame's number, to draw and compare them.
template <typename Look> void typeInBoth(Band& a, Band& b, Look look) {
    for (int frame = 1; frame <= 90; ++frame) {
        if (frame % 2 == 1) {
            const int code = kCodes[(frame / 2) % std::size(kCodes)];
            a.view.handleKey(code);
            b.view.handleKey(code);
        }
        a.clock.advance(1.0 / 60);
        b.clock.advance(1.0 / 60);
        if (frame == 24 || frame == 60 || frame == 90) {
            look(frame);
        }
    }
}

TEST(Fidelity, FastDrawingLooksLikeTheExactPicture) {
    for (const StyleEntry& entry : builtinStyles()) {
        const std::string style(entry.id.data(), entry.id.size());
        for (const double ratio : {1.0, 2.0}) {
            Band fast(style, ratio, false);
            Band exact(style, ratio, true);
            typeInBoth(fast, exact, [&](int frame) {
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

// Eight lanes on AVX2 must draw what four lanes draw, to the bit: the same picture on every
// processor. Each frame of every style is drawn once each way.
TEST(Fidelity, WideLoopsDrawWhatFourLanesDraw) {
#if LUMATAP_AVX2
    if (!render::cpuHasAvx2()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    for (const StyleEntry& entry : builtinStyles()) {
        const std::string style(entry.id.data(), entry.id.size());
        for (const double ratio : {1.0, 2.0}) {
            Band wide(style, ratio, false);
            Band narrow(style, ratio, false);
            typeInBoth(wide, narrow, [&](int frame) {
                wide.view.frame();
                render::wideLoopsAllowed() = false;
                narrow.view.frame();
                render::wideLoopsAllowed() = true;
                EXPECT_TRUE(wide.view.canvas().image() == narrow.view.canvas().image())
                    << style << " @" << ratio << "x frame " << frame;
            });
        }
    }
#else
    GTEST_SKIP() << "no wide loops in this build";
#endif
}

} // namespace
} // namespace lumatap::overlay
