#include "settings/settings.h"

#include "settings/sharedstore.h"

#include <algorithm>

namespace lumatap::settings {

namespace {

// A member of the wrong JSON type keeps the value it replaces: the record is typed,
// and a number held as text or a name held as a number has no meaning to carry.
void setString(QString& member, const QJsonValue& value) {
    if (value.isString()) {
        member = value.toString();
    }
}

void setNumber(double& member, const QJsonValue& value) {
    if (value.isDouble()) {
        member = value.toDouble();
    }
}

void setBool(bool& member, const QJsonValue& value) {
    if (value.isBool()) {
        member = value.toBool();
    }
}

} // namespace

Settings Settings::defaults(DefaultSet set) {
    Settings s;
    if (set == DefaultSet::Overlay) {
        s.kbLeft = 0.1;
        s.kbWidth = 0.8;
    }
    return s;
}

Settings Settings::read(const std::optional<QString>& text, DefaultSet set) {
    Settings s = defaults(set);
    if (!text) {
        return s;
    }
    if (const auto members = json::readObject(*text)) {
        for (const auto& [name, value] : *members) {
            s.applyMember(name, value);
        }
    }
    return s;
}

Settings Settings::load(const SharedStore& store, DefaultSet set) {
    return read(store.get(SETTINGS_KEY), set);
}

void Settings::apply(const QJsonObject& record) {
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        applyMember(it.key(), it.value());
    }
}

void Settings::applyMember(const QString& name, const QJsonValue& value) {
    if (name == u"style") {
        setString(style, value);
    } else if (name == u"theme") {
        setString(theme, value);
    } else if (name == u"position") {
        setString(position, value);
    } else if (name == u"glow") {
        setNumber(glow, value);
    } else if (name == u"heightScale") {
        setNumber(heightScale, value);
    } else if (name == u"sound") {
        setString(sound, value);
    } else if (name == u"volume") {
        setNumber(volume, value);
    } else if (name == u"kbLeft" && kbLeft) {
        setNumber(*kbLeft, value);
    } else if (name == u"kbWidth" && kbWidth) {
        setNumber(*kbWidth, value);
    } else if (name == u"hidePasswords") {
        setBool(hidePasswords, value);
    } else if (name == u"pauseChord") {
        setBool(pauseChord, value);
    } else if (name == u"display") {
        setString(display, value);
    } else if (name == u"hideFullscreen") {
        setBool(hideFullscreen, value);
    } else {
        const auto it = std::find_if(others.begin(), others.end(),
                                     [&](const auto& m) { return m.first == name; });
        if (it != others.end()) {
            it->second = value;
        } else {
            others.emplace_back(name, value);
        }
    }
}

json::Members Settings::members() const {
    json::Members m{
        {QStringLiteral("style"), style},
        {QStringLiteral("theme"), theme},
        {QStringLiteral("position"), position},
        {QStringLiteral("glow"), glow},
        {QStringLiteral("heightScale"), heightScale},
        {QStringLiteral("sound"), sound},
        {QStringLiteral("volume"), volume},
    };
    if (kbLeft) {
        m.emplace_back(QStringLiteral("kbLeft"), *kbLeft);
    }
    if (kbWidth) {
        m.emplace_back(QStringLiteral("kbWidth"), *kbWidth);
    }
    m.emplace_back(QStringLiteral("hidePasswords"), hidePasswords);
    m.emplace_back(QStringLiteral("pauseChord"), pauseChord);
    m.emplace_back(QStringLiteral("display"), display);
    m.emplace_back(QStringLiteral("hideFullscreen"), hideFullscreen);
    m.insert(m.end(), others.begin(), others.end());
    return m;
}

QString Settings::toStoredText() const {
    return json::objectText(members());
}

QJsonObject Settings::toJson() const {
    QJsonObject o;
    for (const auto& [name, value] : members()) {
        o.insert(name, value);
    }
    return o;
}

bool Settings::store(SharedStore& target) const {
    return target.set(SETTINGS_KEY, toStoredText());
}

} // namespace lumatap::settings
