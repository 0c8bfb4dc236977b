#include "platform/qt/qtmonitorquery.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace lumatap::platform {

namespace {

double ratioOf(const QScreen* screen) {
    return screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
}

// A logical size stands for a range of physical ones at a fractional ratio (1067 at 1.5
// for 1600 or 1601 pixels); sizes are rounded down, so the band never reaches onto the
// next monitor.
PixelRect toPhysical(const QRect& logical, const QPoint& origin, double ratio) {
    const auto map = [ratio](int v, int o) {
        return static_cast<std::int32_t>(std::lround(o + (v - o) * ratio));
    };
    const auto size = [ratio](int v) {
        return static_cast<std::uint32_t>(std::max(0.0, std::floor(v * ratio + 1e-9)));
    };
    return {map(logical.x(), origin.x()), map(logical.y(), origin.y()), size(logical.width()),
            size(logical.height())};
}

PixelRect physicalBounds(const QScreen* screen) {
    return toPhysical(screen->geometry(), screen->geometry().topLeft(), ratioOf(screen));
}

bool holds(const PixelRect& r, std::int64_t x, std::int64_t y) {
    return x >= r.x && x < std::int64_t{r.x} + r.width && y >= r.y &&
           y < std::int64_t{r.y} + r.height;
}

} // namespace

QtMonitorQuery::QtMonitorQuery() {
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    QObject::connect(&settle_, &QTimer::timeout, &settle_, [this] {
        if (changed_) {
            changed_();
        }
    });
}

QtMonitorQuery::~QtMonitorQuery() {
    disconnectAll();
}

void QtMonitorQuery::disconnectAll() {
    for (const QMetaObject::Connection& c : connections_) {
        QObject::disconnect(c);
    }
    connections_.clear();
}

void QtMonitorQuery::watch(std::function<void()> changed) {
    disconnectAll();
    settle_.stop();
    changed_ = std::move(changed);
    if (qGuiApp == nullptr || !changed_) {
        return;
    }
    followScreens();
}

void QtMonitorQuery::followScreens() {
    disconnectAll();
    auto* app = qGuiApp;
    const auto settle = [this] { settle_.start(); };
    const auto screensChanged = [this] {
        followScreens();
        settle_.start();
    };
    connections_.push_back(
        QObject::connect(app, &QGuiApplication::screenAdded, &settle_, screensChanged));
    connections_.push_back(
        QObject::connect(app, &QGuiApplication::screenRemoved, &settle_, screensChanged));
    connections_.push_back(
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &settle_, settle));
    for (QScreen* screen : QGuiApplication::screens()) {
        connections_.push_back(
            QObject::connect(screen, &QScreen::geometryChanged, &settle_, settle));
        connections_.push_back(
            QObject::connect(screen, &QScreen::availableGeometryChanged, &settle_, settle));
        // A new scale shows as a new logical DPI (Windows) or a new pixel ratio, which
        // changes the logical geometry too.
        connections_.push_back(
            QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, &settle_, settle));
    }
}

std::vector<Monitor> QtMonitorQuery::monitors() {
    std::vector<Monitor> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().isEmpty()) {
            continue;
        }
        const double ratio = ratioOf(screen);
        const QPoint origin = screen->geometry().topLeft();
        Monitor m;
        m.name = screen->name();
        m.model = screen->model();
        m.info.bounds = toPhysical(screen->geometry(), origin, ratio);
        m.info.workArea = toPhysical(screen->availableGeometry(), origin, ratio);
        m.info.scale = ratio;
        m.primary = screen == primary;
        if (m.name.isEmpty()) {
            // Some platforms leave screens unnamed; the position still tells them apart.
            m.name = QStringLiteral("%1,%2").arg(m.info.bounds.x).arg(m.info.bounds.y);
        }
        out.push_back(std::move(m));
    }
    return out;
}

void QtMonitorQuery::applyGeometry(QWindow& window, const PixelRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
        if (holds(physicalBounds(s), rect.x, rect.y)) {
            screen = s;
            break;
        }
    }
    if (screen == nullptr) {
        return;
    }
    const double ratio = ratioOf(screen);
    const QPoint origin = screen->geometry().topLeft();
    const auto toLogical = [&](std::int32_t v, int o) {
        return static_cast<int>(std::lround(o + (v - o) / ratio));
    };
    // Qt rounds logical sizes back to physical ones; at a fractional scale the nearest
    // logical size may come back a pixel larger than asked, reaching onto the next monitor.
    const auto toLogicalSize = [ratio](std::uint32_t v) {
        auto n = static_cast<int>(std::lround(v / ratio));
        while (n > 0 && std::lround(n * ratio) > static_cast<long>(v)) {
            --n;
        }
        return n;
    };
    if (window.screen() != screen) {
        window.setScreen(screen);
    }
    window.resize(toLogicalSize(rect.width), toLogicalSize(rect.height));
    window.setPosition(toLogical(rect.x, origin.x()), toLogical(rect.y, origin.y()));
}

} // namespace lumatap::platform
