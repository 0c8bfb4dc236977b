#include "platform/qt/qtmonitorquery.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace lumatap::platform {

namespace {

PixelRect toPhysical(const QRect& logical, const QPoint& origin, double ratio) {
    const auto map = [ratio](int v, int o) {
        return static_cast<std::int32_t>(std::lround(o + (v - o) * ratio));
    };
    return {map(logical.x(), origin.x()), map(logical.y(), origin.y()),
            static_cast<std::uint32_t>(std::lround(logical.width() * ratio)),
            static_cast<std::uint32_t>(std::lround(logical.height() * ratio))};
}

} // namespace

QtMonitorQuery::~QtMonitorQuery() {
    disconnectAll();
}

void QtMonitorQuery::disconnectAll() {
    for (auto* c : {&primaryChanged_, &geometryChanged_, &workAreaChanged_}) {
        QObject::disconnect(*c);
    }
}

void QtMonitorQuery::watch(std::function<void()> changed) {
    disconnectAll();
    changed_ = std::move(changed);
    auto* app = qGuiApp;
    if (app == nullptr || !changed_) {
        return;
    }
    primaryChanged_ = QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [this] {
        followPrimaryScreen();
        changed_();
    });
    followPrimaryScreen();
}

void QtMonitorQuery::followPrimaryScreen() {
    QObject::disconnect(geometryChanged_);
    QObject::disconnect(workAreaChanged_);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    geometryChanged_ =
        QObject::connect(screen, &QScreen::geometryChanged, screen, [this] { changed_(); });
    workAreaChanged_ = QObject::connect(screen, &QScreen::availableGeometryChanged, screen,
                                        [this] { changed_(); });
}

std::optional<MonitorInfo> QtMonitorQuery::primaryMonitor() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || screen->geometry().isEmpty()) {
        return std::nullopt;
    }
    const double ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QPoint origin = screen->geometry().topLeft();
    MonitorInfo info;
    info.bounds = toPhysical(screen->geometry(), origin, ratio);
    info.workArea = toPhysical(screen->availableGeometry(), origin, ratio);
    info.scale = ratio;
    return info;
}

void QtMonitorQuery::applyGeometry(QWindow& window, const PixelRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const double ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QPoint origin = screen->geometry().topLeft();
    const auto toLogical = [&](std::int32_t v, int o) {
        return static_cast<int>(std::lround(o + (v - o) / ratio));
    };
    if (window.screen() != screen) {
        window.setScreen(screen);
    }
    window.resize(static_cast<int>(std::lround(rect.width / ratio)),
                  static_cast<int>(std::lround(rect.height / ratio)));
    window.setPosition(toLogical(rect.x, origin.x()), toLogical(rect.y, origin.y()));
}

} // namespace lumatap::platform
