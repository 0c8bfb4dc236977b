#include "themes/feed.h"

#include "themes/feedurl.h"

#include <QJsonObject>

#include <cmath>

namespace lumatap::themes {

namespace {

bool numberIn(const QJsonValue& v, double lo, double hi, double* out = nullptr) {
    // isDouble() is true for every JSON number and for nothing else, so "1" fails here.
    if (!v.isDouble()) {
        return false;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < lo || d > hi) {
        return false;
    }
    if (out) {
        *out = d;
    }
    return true;
}

bool validId(const QJsonValue& v) {
    if (!v.isString()) {
        return false;
    }
    const QString id = v.toString();
    if (id.isEmpty() || id.size() > 32) {
        return false;
    }
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool validName(const QJsonValue& v) {
    // QString::size() counts UTF-16 code units, so a character outside the BMP counts twice.
    return v.isString() && !v.toString().isEmpty() && v.toString().size() <= 6;
}

} // namespace

std::optional<Theme> validate(const QJsonValue& description) {
    if (!description.isObject()) {
        return std::nullopt;
    }
    const QJsonObject d = description.toObject();
    Theme t;
    if (!validId(d.value(QLatin1StringView("id"))) ||
        !validName(d.value(QLatin1StringView("name"))) ||
        !numberIn(d.value(QLatin1StringView("hueBase")), -360, 720, &t.hueBase) ||
        !numberIn(d.value(QLatin1StringView("hueSpan")), -720, 720, &t.hueSpan) ||
        !numberIn(d.value(QLatin1StringView("sat")), 0, 1, &t.sat) ||
        !numberIn(d.value(QLatin1StringView("glow")), 0.2, 2.5, &t.glow)) {
        return std::nullopt;
    }
    t.id = d.value(QLatin1StringView("id")).toString();
    t.name = d.value(QLatin1StringView("name")).toString();
    return t;
}

bool validFeedVersion(const QJsonValue& version) {
    return numberIn(version, 0, 1e9);
}

QUrl feedUrl() {
#if defined(LUMATAP_TEST_HOOKS)
    if (qEnvironmentVariableIsSet("LUMATAP_TEST_THEME_FEED_URL")) {
        return QUrl(qEnvironmentVariable("LUMATAP_TEST_THEME_FEED_URL"));
    }
    if (qEnvironmentVariableIsSet("LUMATAP_TEST_CONTROL")) {
        return {};
    }
#endif
    return QUrl(QStringLiteral(LUMATAP_THEME_FEED_URL_TEXT));
}

} // namespace lumatap::themes
