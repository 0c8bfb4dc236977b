#include "core/monitors.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumatap {

namespace {

const QString kDisplays = QStringLiteral("displays");
const QString kFullscreen = QStringLiteral("fullscreen");

QString sightWord(FullscreenSight sight) {
    switch (sight) {
    case FullscreenSight::All:
        return QStringLiteral("all");
    case FullscreenSight::X11Only:
        return QStringLiteral("x11");
    case FullscreenSight::None:
        break;
    }
    return QStringLiteral("none");
}

// A JSON number as an integer of type T, when it is a whole number T can hold.
template <typename T> std::optional<T> whole(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
          d <= static_cast<double>(std::numeric_limits<T>::max())) ||
        std::trunc(d) != d) {
        return std::nullopt;
    }
    return static_cast<T>(d);
}

} // namespace

const Monitor* chooseMonitor(std::span<const Monitor> monitors, QStringView name) {
    const Monitor* primary = nullptr;
    for (const Monitor& m : monitors) {
        if (!name.isEmpty() && m.name == name) {
            return &m;
        }
        if (m.primary && primary == nullptr) {
            primary = &m;
        }
    }
    return primary;
}

bool coversMonitor(const PixelRect& window, const PixelRect& monitor) {
    const auto span = [](std::int64_t a0, std::int64_t aLen, std::int64_t b0, std::int64_t bLen) {
        return std::max<std::int64_t>(0, std::min(a0 + aLen, b0 + bLen) - std::max(a0, b0));
    };
    const std::int64_t w = span(window.x, window.width, monitor.x, monitor.width);
    const std::int64_t h = span(window.y, window.height, monitor.y, monitor.height);
    const std::int64_t area = std::int64_t{monitor.width} * monitor.height;
    return area > 0 && 2 * w * h > area;
}

QJsonObject DisplayList::toJson() const {
    QJsonArray list;
    for (const Monitor& m : monitors) {
        const PixelRect& b = m.info.bounds;
        list.append(QJsonObject{
            {QStringLiteral("name"), m.name},
            {QStringLiteral("model"), m.model},
            {QStringLiteral("x"), b.x},
            {QStringLiteral("y"), b.y},
            {QStringLiteral("width"), static_cast<double>(b.width)},
            {QStringLiteral("height"), static_cast<double>(b.height)},
            {QStringLiteral("scale"), m.info.scale},
            {QStringLiteral("primary"), m.primary},
        });
    }
    return {{kDisplays, list}, {kFullscreen, sightWord(fullscreen)}};
}

DisplayList DisplayList::fromJson(const QJsonObject& payload) {
    DisplayList out;
    for (const QJsonValue& v : payload.value(kDisplays).toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        const auto x = whole<std::int32_t>(o.value(QStringLiteral("x")));
        const auto y = whole<std::int32_t>(o.value(QStringLiteral("y")));
        const auto w = whole<std::uint32_t>(o.value(QStringLiteral("width")));
        const auto h = whole<std::uint32_t>(o.value(QStringLiteral("height")));
        if (name.isEmpty() || !x || !y || !w || !h) {
            continue;
        }
        Monitor m;
        m.name = name;
        m.model = o.value(QStringLiteral("model")).toString();
        m.info.bounds = {*x, *y, *w, *h};
        m.info.workArea = m.info.bounds; // not sent: the panel has no use for it
        m.info.scale = o.value(QStringLiteral("scale")).toDouble(1.0);
        m.primary = o.value(QStringLiteral("primary")).toBool();
        out.monitors.push_back(std::move(m));
    }
    const QString sight = payload.value(kFullscreen).toString();
    out.fullscreen = sight == u"all"   ? FullscreenSight::All
                     : sight == u"x11" ? FullscreenSight::X11Only
                                       : FullscreenSight::None;
    return out;
}

} // namespace lumatap
