#include "overlay/overlaydriver.h"

#include "render/bandsurface.h"

#include <cmath>

namespace lumatap::overlay {

OverlayDriver::OverlayDriver(render::BandSurface& surface, OverlayView& view,
                             std::function<void()> presented, QObject* parent)
    : QObject(parent)
    , surface_(&surface)
    , view_(view)
    , presented_(std::move(presented)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &OverlayDriver::tick);
    pace_.start();
    listen();
}

OverlayDriver::~OverlayDriver() {
    surface_->setListener({});
    view_.setFrameRequester(nullptr);
}

void OverlayDriver::listen() {
    surface_->setListener(
        {.resized = [this] { followSurface(); }, .frameReady = [this] { frameReady(); }});
}

void OverlayDriver::start() {
    view_.setFrameRequester(this);
    const QSize size = surface_->bandSize();
    view_.start(size.width(), size.height(), surface_->pixelRatio());
    present(QRect(QPoint(0, 0), size));
}

void OverlayDriver::setSurface(render::BandSurface& surface) {
    surface_->setListener({});
    surface_ = &surface;
    awaitingSurface_ = false;
    listen();
    followSurface();
}

double OverlayDriver::framePeriod() const {
    double rate = surface_->refreshRate();
    if (!(rate >= 20 && rate <= 1000)) {
        rate = 60;
    }
    return 1.0 / rate;
}

void OverlayDriver::requestFrame() {
    if (drawing_) {
        // Decided once the frame is presented: only then is it known whether the surface
        // still holds it.
        wanted_ = true;
        return;
    }
    schedule();
}

void OverlayDriver::setSuspended(bool suspended) {
    if (suspended == suspended_) {
        return;
    }
    suspended_ = suspended;
    if (suspended_) {
        timer_.stop();
        awaitingSurface_ = false; // the frame it waited for is not drawn now
    } else if (view_.running()) {
        schedule();
    }
}

void OverlayDriver::schedule() {
    if (suspended_ || timer_.isActive() || awaitingSurface_) {
        return;
    }
    if (surface_->framePending()) {
        // The compositor still works on the last frame and says when it takes the next.
        awaitingSurface_ = true;
        return;
    }
    const qint64 now = pace_.nsecsElapsed();
    const auto period = static_cast<qint64>(framePeriod() * 1e9);
    if (nextDeadlineNs_ < now - period) {
        // Waking from idle: the first frame goes out at once.
        nextDeadlineNs_ = now;
    }
    const qint64 waitNs = std::max<qint64>(0, nextDeadlineNs_ - now);
    timer_.start(static_cast<int>((waitNs + 999'999) / 1'000'000));
}

void OverlayDriver::frameReady() {
    if (awaitingSurface_ && !suspended_) {
        awaitingSurface_ = false;
        tick();
    }
}

void OverlayDriver::tick() {
    const qint64 now = pace_.nsecsElapsed();
    const auto period = static_cast<qint64>(framePeriod() * 1e9);
    // Deadlines stay on one grid; frames missed while busy are skipped, not caught up.
    while (nextDeadlineNs_ <= now) {
        nextDeadlineNs_ += period;
    }
    if (surface_->pixelRatio() != view_.canvas().ratio()) {
        followSurface();
    }
    drawing_ = true;
    wanted_ = false;
    view_.frame(); // asks for the next frame itself while the band is live
    drawing_ = false;
    // Only what changed goes to the screen: most of the band is empty most of the time.
    const QRect changed = view_.canvas().changedRect();
    if (!changed.isEmpty()) {
        const qreal r = view_.canvas().ratio();
        present(QRectF(changed.x() / r, changed.y() / r, changed.width() / r, changed.height() / r)
                    .toAlignedRect());
    }
    if (wanted_) {
        schedule();
    }
}

void OverlayDriver::followSurface() {
    const QSize size = surface_->bandSize();
    view_.resize(size.width(), size.height(), surface_->pixelRatio());
    present(QRect(QPoint(0, 0), size));
}

void OverlayDriver::present(const QRect& logicalRect) {
    surface_->present(view_.canvas(), logicalRect);
    if (presented_) {
        presented_();
    }
}

} // namespace lumatap::overlay
