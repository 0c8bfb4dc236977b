// The frame loop on a band surface: paced by the surface's own frame notices where the
// compositor paces it, by the loop's timer elsewhere, and following the surface's size.
#include "overlay/overlaydriver.h"

#include "core/bridge.h"
#include "overlay/clock.h"
#include "overlay/random.h"
#include "render/bandcanvas.h"
#include "render/bandsurface.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace lumatap::overlay {
namespace {

// A surface that notes what it is shown; a paced one holds each frame until ready().
class FakeSurface final : public render::BandSurface {
public:
    explicit FakeSurface(bool paced)
        : paced_(paced) {}

    QSize bandSize() const override { return size; }
    double pixelRatio() const override { return ratio; }
    double refreshRate() const override { return 60; }
    void present(const render::BandCanvas& canvas, const QRect& logicalRect) override {
        presents.push_back(logicalRect);
        shownPixels = canvas.image().size();
        pending_ = paced_;
    }
    bool framePending() const override { return pending_; }
    void setListener(Listener listener) override { listener_ = std::move(listener); }

    void ready() {
        pending_ = false;
        listener_.frameReady();
    }
    void resize(QSize logical, double r) {
        size = logical;
        ratio = r;
        listener_.resized();
    }

    QSize size{480, 120};
    double ratio = 1;
    std::vector<QRect> presents;
    QSize shownPixels;

private:
    bool paced_;
    bool pending_ = false;
    Listener listener_;
};

void runEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

class Pacing : public ::testing::TestWithParam<bool> {
protected:
    void start() {
        driver = std::make_unique<OverlayDriver>(surface, view);
        driver->start();
    }
    void key() { bridge.emit(QStringLiteral("key"), 0x41); }

    FakeSurface surface{GetParam()};
    Bridge bridge;
    ManualClock clock;
    Random random{7};
    OverlayView view{OverlayView::Environment{.bridge = bridge, .clock = clock, .random = random}};
    std::unique_ptr<OverlayDriver> driver;
};

TEST_P(Pacing, AFrameGoesOutWhenTheSurfaceTakesIt) {
    start();
    ASSERT_EQ(surface.presents.size(), 1U) << "the whole band, once, at start";
    key();
    runEvents(100);
    if (GetParam()) {
        // The compositor still holds the start's frame: nothing is drawn until it asks.
        EXPECT_EQ(surface.presents.size(), 1U);
        surface.ready();
        EXPECT_EQ(surface.presents.size(), 2U) << "the frame the key asked for";
        surface.ready();
        EXPECT_EQ(surface.presents.size(), 3U) << "the band runs on at the compositor's pace";
    } else {
        // Six refresh periods: frames on the loop's own timer.
        EXPECT_GE(surface.presents.size(), 3U);
    }
    EXPECT_TRUE(QRect(0, 0, 480, 120).contains(surface.presents.back()));
}

TEST_P(Pacing, TheCanvasFollowsTheSurface) {
    start();
    surface.resize(QSize(1000, 120), 2);
    EXPECT_EQ(surface.presents.back(), QRect(0, 0, 1000, 120)) << "the whole band again";
    EXPECT_EQ(surface.shownPixels, QSize(2000, 240));
    EXPECT_EQ(view.canvas().ratio(), 2);
}

// Suspended (the band out of sight), the loop draws and presents nothing, not even when a
// paced surface takes a frame meanwhile, while the view goes on taking keys; resumed, a
// view still running gets its frames again at once.
TEST_P(Pacing, SuspendedItDrawsAndPresentsNothing) {
    start();
    key();
    runEvents(50);
    driver->setSuspended(true);
    if (GetParam()) {
        surface.ready();
    }
    const std::size_t before = surface.presents.size();
    clock.advance(0.5);
    key();
    runEvents(100);
    EXPECT_EQ(surface.presents.size(), before);
    EXPECT_TRUE(view.running()) << "the view goes on as if its frames came";

    driver->setSuspended(false);
    runEvents(50);
    EXPECT_GT(surface.presents.size(), before);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, Pacing, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Paced" : "Timed";
                         });

} // namespace
} // namespace lumatap::overlay
