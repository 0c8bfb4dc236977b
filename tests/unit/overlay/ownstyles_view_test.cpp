// The styles that keep their own state as the band's loop drives them: registered under
// their ids, drawn where the keys sit, mirrored at the bottom of the screen.
#include "canvasprobe.h"
#include "core/bridge.h"
#include "overlay/catalogue.h"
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
#include <string>
#include <vector>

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

QString stored(const QString& style, const char* position) {
    return QStringLiteral(R"({"style":"%1","position":"%2"})").arg(style, QLatin1String(position));
}

// The styles that keep their own state, as the program registers them: those that do not
// draw from the shared key events.
std::vector<QString> ownStateStyles() {
    std::vector<QString> ids;
    for (const StyleEntry& entry : builtinStyles()) {
        if (!entry.usesEvents) {
            ids.emplace_back(entry.id);
        }
    }
    return ids;
}

// Of them only the deep sea shows something with no key pressed: its ambient bubbles.
bool showsIdle(const QString& style) {
    return style == u"deepsea";
}
// Groove's words read upright on a bottom band, so its picture there is no mirror image
// (the groove tests look at its words).
bool mirrored(const QString& style) {
    return style != u"groove";
}

TEST(OwnStyles, KeysLightTheBandAtTheirPlaceAndABottomBandIsTheMirrorImage) {
    for (const QString& id : ownStateStyles()) {
        const std::string style = id.toStdString();
        Band top(stored(id, "top"));
        Band bottom(stored(id, "bottom"));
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
        if (!showsIdle(id)) {
            EXPECT_EQ(top.lit(x + 200, int(Band::W), 0, int(Band::H)), 0) << style;
        }
        if (!mirrored(id)) {
            continue;
        }
        EXPECT_EQ(top.lit(x - 10, x + 40, 0, 20),
                  bottom.lit(x - 10, x + 40, int(Band::H) - 20, int(Band::H)))
            << style;
        // Anti-aliasing rounds an edge and its mirror image a little differently.
        EXPECT_LE(probe::maxDifference(top.image(), bottom.image().mirrored(false, true)), 6)
            << style;
    }
}

TEST(OwnStyles, ASettingsChangeWhileIdleShowsOnlyTheDeepSeasAmbientBubbles) {
    for (const QString& style : ownStateStyles()) {
        Band band(stored(style, "top"));
        band.clock.set(10);
        band.bridge.emit(QStringLiteral("settings"), QJsonObject{{"glow", 0.8}});
        band.runUntil(10.3);
        EXPECT_EQ(band.lit(0, int(Band::W), 0, int(Band::H)) > 0, showsIdle(style))
            << style.toStdString();
        // The wake-up run ends by itself and leaves the band empty.
        band.runUntil(11);
        EXPECT_FALSE(band.pending) << style.toStdString();
        EXPECT_EQ(band.lit(0, int(Band::W), 0, int(Band::H)), 0) << style.toStdString();
    }
}

} // namespace
} // namespace lumatap::overlay
