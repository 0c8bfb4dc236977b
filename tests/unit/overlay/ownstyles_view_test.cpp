// The own-state styles as the band's loop drives them: registered under their ids, drawn
// where the keys sit, mirrored at the bottom of the screen.
#include "canvasprobe.h"
#include "core/bridge.h"
#include "overlay/clock.h"
#include "overlay/overlayview.h"
#include "overlay/random.h"
#include "settings/sharedstore.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumatap::overlay {
namespace {

constexpr double kFrame = 1.0 / 60;
constexpr int kA = 0x41, kS = 0x53, kD = 0x44;
constexpr double kPosA = 0.1 + 0.12 * 0.8; // band position of A with the default span

struct Band : FrameRequester {
    static constexpr double W = 480;
    static constexpr double H = 120;

    explicit Band(const QString& stored) {
        store.set(QString(settings::SETTINGS_KEY), stored);
        view = std::make_unique<OverlayView>(OverlayView::Environment{
            .bridge = bridge, .store = &store, .clock = clock, .random = random});
        view->setFrameRequester(this);
        view->start(W, H, 1);
    }
    void requestFrame() override { pending = true; }
    // Runs the requested frames up to `until`.
    void runUntil(double until) {
        while (pending && clock.now() + kFrame <= until + 1e-9) {
            pending = false;
            clock.advance(kFrame);
            view->frame();
        }
        clock.set(std::max(clock.now(), until));
    }
    void keyAt(double t, int code) {
        runUntil(t);
        bridge.emit(QStringLiteral("key"), code);
    }
    const QImage& image() const { return view->canvas().image(); }
    int lit(int x0, int x1, int y0, int y1) const {
        return probe::litPixels(image(), x0, x1, y0, y1);
    }

    QTemporaryDir dir;
    settings::SharedStore store{dir.path()};
    Bridge bridge;
    ManualClock clock;
    Random random{4};
    std::unique_ptr<OverlayView> view;
    bool pending = false;
};

QString stored(const char* style, const char* position) {
    return QStringLiteral(R"({"style":"%1","position":"%2"})")
        .arg(QLatin1String(style), QLatin1String(position));
}

// Largest difference of any premultiplied channel between `a` and `b` upside down.
int mirrorDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(b.height() - 1 - y));
        for (int x = 0; x < a.width(); ++x) {
            for (const int shift : {0, 8, 16, 24}) {
                worst = std::max(
                    worst, std::abs(int((p[x] >> shift) & 0xff) - int((q[x] >> shift) & 0xff)));
            }
        }
    }
    return worst;
}

// The own-state styles, and whether they show something with no key pressed.
const struct OwnStyle {
    const char* style;
    bool ambient;
} kOwnStyles[] = {{"meteor", false},
                  {"blossom", false},
                  {"sapling", false},
                  {"deepsea", true},
                  {"catpaw", false}};

TEST(OwnStyles, KeysLightTheBandAtTheirPlaceAndABottomBandIsTheMirrorImage) {
    for (const auto& [style, ambient] : kOwnStyles) {
        Band top(stored(style, "top"));
        Band bottom(stored(style, "bottom"));
        for (Band* band : {&top, &bottom}) {
            band->keyAt(1.0, kA);
            band->keyAt(1.05, kS);
            band->keyAt(1.1, kD);
            band->runUntil(1.4);
        }
        // They keep their own state: the shared key events stay empty.
        EXPECT_TRUE(top.view->events().empty()) << style;
        // Near the edge, around the keys (A, S and D sit side by side), and nowhere far off.
        const int x = static_cast<int>(kPosA * Band::W);
        EXPECT_GT(top.lit(x - 10, x + 40, 0, 20), 0) << style;
        if (!ambient) {
            EXPECT_EQ(top.lit(x + 200, int(Band::W), 0, int(Band::H)), 0) << style;
        }
        EXPECT_EQ(top.lit(x - 10, x + 40, 0, 20),
                  bottom.lit(x - 10, x + 40, int(Band::H) - 20, int(Band::H)))
            << style;
        // Anti-aliasing rounds an edge and its mirror image a little differently.
        EXPECT_LE(mirrorDifference(top.image(), bottom.image()), 6) << style;
    }
}

TEST(OwnStyles, ASettingsChangeWhileIdleShowsOnlyTheDeepSeasAmbientBubbles) {
    for (const OwnStyle& c : kOwnStyles) {
        Band band(stored(c.style, "top"));
        band.clock.set(10);
        band.bridge.emit(QStringLiteral("settings"), QJsonObject{{"glow", 0.8}});
        band.runUntil(10.3);
        EXPECT_EQ(band.lit(0, int(Band::W), 0, int(Band::H)) > 0, c.ambient) << c.style;
        // The wake-up run ends by itself and leaves the band empty.
        band.runUntil(11);
        EXPECT_FALSE(band.pending) << c.style;
        EXPECT_EQ(band.lit(0, int(Band::W), 0, int(Band::H)), 0) << c.style;
    }
}

} // namespace
} // namespace lumatap::overlay
