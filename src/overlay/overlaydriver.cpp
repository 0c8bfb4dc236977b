#include "overlay/overlaydriver.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace lumatap::overlay {

OverlayDriver::OverlayDriver(QWindow& window, OverlayView& view, Present present, QObject* parent)
    : QObject(parent)
    , window_(window)
    , view_(view)
    , present_(std::move(present)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &OverlayDriver::tick);
    pace_.start();
    window_.installEventFilter(this);
    connect(&window_, &QWindow::screenChanged, this, [this] { followWindow(); });
}

OverlayDriver::~OverlayDriver() {
    window_.removeEventFilter(this);
    view_.setFrameRequester(nullptr);
}

void OverlayDriver::start() {
    view_.setFrameRequester(this);
    view_.start(window_.width(), window_.height(), window_.devicePixelRatio());
}

double OverlayDriver::framePeriod() const {
    const QScreen* screen =
        window_.screen() != nullptr ? window_.screen() : QGuiApplication::primaryScreen();
    double rate = screen != nullptr ? screen->refreshRate() : 0;
    if (!(rate >= 20 && rate <= 1000)) {
        rate = 60;
    }
    return 1.0 / rate;
}

void OverlayDriver::requestFrame() {
    schedule();
}

void OverlayDriver::schedule() {
    if (timer_.isActive()) {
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

void OverlayDriver::tick() {
    const qint64 now = pace_.nsecsElapsed();
    const auto period = static_cast<qint64>(framePeriod() * 1e9);
    // Deadlines stay on one grid; frames missed while busy are skipped, not caught up.
    while (nextDeadlineNs_ <= now) {
        nextDeadlineNs_ += period;
    }
    if (window_.devicePixelRatio() != view_.canvas().ratio()) {
        followWindow();
    }
    view_.frame(); // asks for the next frame itself while the band is live
    // Only what changed goes to the screen: most of the band is empty most of the time.
    const QRect changed = view_.canvas().changedRect();
    if (!changed.isEmpty()) {
        const qreal r = view_.canvas().ratio();
        present_(QRectF(changed.x() / r, changed.y() / r, changed.width() / r, changed.height() / r)
                     .toAlignedRect());
    }
}

void OverlayDriver::followWindow() {
    view_.resize(window_.width(), window_.height(), window_.devicePixelRatio());
    present_(QRect(0, 0, window_.width(), window_.height()));
}

bool OverlayDriver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Resize) {
        followWindow();
    }
    return QObject::eventFilter(watched, event);
}

void OverlayDriver::paint(QPainter& painter, const QRect& logicalRect) const {
    const render::BandCanvas& canvas = view_.canvas();
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The band's pixels replace the window's; only what the canvas does not cover (while
    // it catches up with a resize) is cleared, so most frames are one copy.
    QRect covered;
    if (!canvas.image().isNull()) {
        const qreal r = canvas.ratio();
        const QRectF target = QRectF(logicalRect) & QRectF(0, 0, canvas.width(), canvas.height());
        const QRectF source(target.x() * r, target.y() * r, target.width() * r,
                            target.height() * r);
        painter.drawImage(target, canvas.image(), source);
        covered = target.toRect();
    }
    for (const QRect& rest : QRegion(logicalRect) - QRegion(covered)) {
        painter.fillRect(rest, Qt::transparent);
    }
    painter.restore();
}

} // namespace lumatap::overlay
