// The band of the real program on a private X desktop with a compositor: what a user sees
// on the screen edge when typing, and what an idle band costs.
#include "desktop.h"
#include "overlay/catalogue.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace e2e;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

Desktop* sharedDesktop() {
    return DesktopEnvironment::desktop();
}

constexpr int kBandH = 120;
// A sits at 0.12 of the keyboard, which spans 0.1..0.9 of the band.
constexpr int kAx = static_cast<int>(0.196 * Desktop::kWidth);

int brightness(unsigned long p) {
    return static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff));
}

class BandE2E : public ::testing::Test {
protected:
    void start(const QJsonObject& stored = {}) {
        ASSERT_NE(sharedDesktop(), nullptr);
        program_.reset(); // one instance at a time
        if (!stored.isEmpty()) {
            ASSERT_TRUE(writeStoredSettings(config_.path(), stored));
        }
        program_ = std::make_unique<Program>(*sharedDesktop(), runtime_.path(), config_.path());
        std::string error;
        ASSERT_TRUE(program_->start(error)) << error;
        ASSERT_TRUE(waitUntil([this] { return band().has_value(); }, 10s)) << "no band";
        program_->collect(500ms); // settle: nothing typed yet
        // The root background, left of the centred settings window and below the band.
        background_ = screenRows(sharedDesktop()->x(), 500, 1).at(20, 0);
    }

    void TearDown() override { program_.reset(); } // quits it

    Desktop& desktop() { return *sharedDesktop(); }

    std::optional<Desktop::Window> band() {
        for (const auto& w : sharedDesktop()->windows("Lumatap")) {
            if (w.viewable && w.width == Desktop::kWidth && w.height == kBandH) {
                return w;
            }
        }
        return std::nullopt;
    }

    Shot grabBand() { return screenRows(sharedDesktop()->x(), band()->y, kBandH); }

    // Pixels of the band that show something other than the background.
    int litPixels(const Shot& s, int x0, int x1, int y0, int y1) const {
        int lit = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                lit += s.at(x, y) != background_ ? 1 : 0;
            }
        }
        return lit;
    }

    // Light above the background in columns x0..x1, rows y0 (from the band's top) down.
    long energy(const Shot& s, int x0, int x1, int y0 = 0) const {
        long sum = 0;
        for (int y = y0; y < s.h; ++y) {
            for (int x = std::max(0, x0); x < std::min(s.w, x1); ++x) {
                sum += std::max(0, brightness(s.at(x, y)) - brightness(background_));
            }
        }
        return sum;
    }

    // Waits for the band to go back to the plain background; the time it took.
    std::optional<double> waitForClearBand(std::chrono::milliseconds timeout) {
        const auto t0 = Clock::now();
        if (!waitUntil([this] { return litPixels(grabBand(), 0, Desktop::kWidth, 0, kBandH) == 0; },
                       timeout)) {
            return std::nullopt;
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }

    QTemporaryDir runtime_;
    QTemporaryDir config_;
    std::unique_ptr<Program> program_;
    unsigned long background_ = 0;
};

TEST_F(BandE2E, TypingRaisesBarsAtTheKeyAndAnIdleBandClearsAndRests) {
    start();
    const auto b = band();
    ASSERT_EQ(b->y, 0);
    EXPECT_EQ(litPixels(grabBand(), 0, Desktop::kWidth, 0, kBandH), 0)
        << "the band is transparent before the first key";

    desktop().tap(keycode::A);
    QThread::msleep(250);
    const Shot s = grabBand();
    // Tall bright bars hang from the top edge around A's place...
    EXPECT_GT(brightness(s.at(kAx, 1)), 500);
    EXPECT_GT(litPixels(s, kAx - 40, kAx + 40, 40, 60), 40 * 20);
    // ...and nothing but the breathing shows deep in the band far from it.
    EXPECT_EQ(litPixels(s, 1200, 1900, 30, kBandH), 0);
    EXPECT_GT(litPixels(s, 1200, 1900, 0, 2), 0) << "the breathing bars";

    // 3.2 s after the last key the band is cleared, and an idle band costs next to nothing.
    const auto cleared = waitForClearBand(6s);
    ASSERT_TRUE(cleared) << "the band did not clear";
    EXPECT_GT(*cleared, 2.5);
    const qint64 pid = program_->process().processId();
    QThread::msleep(800);
    const double cpu0 = processorSeconds(pid);
    QThread::msleep(3000);
    const double cpu1 = processorSeconds(pid);
    EXPECT_LT(cpu1 - cpu0, 0.06) << "processor seconds used in 3 s of idling";
}

TEST_F(BandE2E, AStoredBottomPlacementGrowsTheBarsUpFromTheBottomEdge) {
    start({{"position", "bottom"}});
    ASSERT_TRUE(waitUntil(
        [this] {
            auto b = band();
            return b && b->y == Desktop::kHeight - Desktop::kTaskbarHeight - kBandH;
        },
        5s))
        << "the stored placement reached the native side";
    desktop().tap(keycode::A);
    QThread::msleep(250);
    const Shot s = grabBand();
    EXPECT_GT(brightness(s.at(kAx, kBandH - 2)), 500) << "bright at the bottom edge";
    EXPECT_GT(litPixels(s, kAx - 40, kAx + 40, 60, 80), 40 * 20);
    EXPECT_EQ(litPixels(s, 1200, 1900, 0, kBandH - 30), 0);
    EXPECT_TRUE(waitForClearBand(6s));
}

// Every style answers a key where it sits on the keyboard: the band around the key holds
// more light than any stretch of the band far from it, whatever the style's idle animation.
TEST_F(BandE2E, EveryStyleLightsTheBandWhereTheKeysSit) {
    struct Look {
        int reach = 150; // how far from the key its answer may spread in the first moments, px
        int fromRow = 0; // rows nearer the edge than this hold its idle animation; not counted
        int light = 20;  // the least light its answer brings, in white pixels' worth
        unsigned long settleMs = 200; // when the band is looked at after the key
    };
    // Every style is looked at. The usual look fits a note's flash and rays, petals flying
    // out up to 98 px, bubbles near their key and a print 170 px across; these need more.
    const std::map<QString, Look> unlike = {
        // Rings run away from the key at 690 px/s; the brightest may have left 150 px.
        {QStringLiteral("ripple"), {.reach = 250}},
        // A bulge 330 px wide (one deviation) over an idle curtain that never reaches 40 px.
        {QStringLiteral("flow"), {.reach = 250, .fromRow = 40}},
        // A handful of specks a few units across, their blue glow hardly brighter than grey.
        {QStringLiteral("meteor"), {.light = 3}},
        // 0.2 s after its key a sapling is a thin green trunk, darker than the desktop in
        // sum; its lit leaves have grown by 0.66 s.
        {QStringLiteral("sapling"), {.settleMs = 700}},
    };
    struct KeyAt {
        unsigned keycode;
        int x; // the key's place on the band
    };
    // A and L at 0.12 and 0.60 of a keyboard spanning 0.1..0.9 of the band.
    const KeyAt keys[] = {{keycode::A, kAx},
                          {keycode::L, static_cast<int>(0.58 * Desktop::kWidth)}};
    for (const lumatap::overlay::StyleEntry& entry : lumatap::overlay::builtinStyles()) {
        const QString id(entry.id);
        SCOPED_TRACE(id.toStdString());
        const Look style = unlike.contains(id) ? unlike.at(id) : Look{};
        start({{"style", id}});
        const int reach = style.reach;
        for (const KeyAt& k : keys) {
            desktop().tap(k.keycode);
            QThread::msleep(style.settleMs);
            const Shot s = grabBand();
            const long near = energy(s, k.x - reach, k.x + reach, style.fromRow);
            long far = 0;
            for (int x0 = 0; x0 + 2 * reach <= Desktop::kWidth; x0 += 50) {
                if (x0 + 2 * reach < k.x - 2 * reach || x0 > k.x + 2 * reach) {
                    far = std::max(far, energy(s, x0, x0 + 2 * reach, style.fromRow));
                }
            }
            EXPECT_GT(near, 2 * far) << "key at x " << k.x;
            EXPECT_GT(near, style.light * 255) << "key at x " << k.x;
            ASSERT_TRUE(waitForClearBand(6s));
        }
    }
}

} // namespace
