#pragma once

#include "settings/jsontext.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace lumatap::settings {

class SharedStore;

// Shared-store key of the stored record; the old name on purpose: stores already written
// hold the settings under it.
inline constexpr QLatin1StringView SETTINGS_KEY{"strobix.settings"};

// Which default set a view starts from. The overlay carries the keyboard span
// (`kbLeft`, `kbWidth`) as its own members; the settings window's set (`DEFAULTS`)
// has only the members it has controls for, and carries a stored span along untouched
// among `others`. Both carry the privacy guard's two switches and the monitor choice.
enum class DefaultSet { Overlay, Panel };

// The user's choices. Each view holds its own copy. Values are not range-checked:
// a style, theme or sound outside its set reaches its consumer unchanged.
struct Settings {
    QString style = QStringLiteral("equalizer");
    QString theme = QStringLiteral("spectral");
    QString position = QStringLiteral("top");
    double glow = 1.0;
    double heightScale = 1.0;
    QString sound = QStringLiteral("off");
    double volume = 0.5;
    // Engaged with the overlay's defaults (0.1 and 0.8); empty with the panel's.
    std::optional<double> kbLeft;
    std::optional<double> kbWidth;
    // The privacy guard: no light or sound while a password field has the focus, and the
    // pause chord (both Shift keys).
    bool hidePasswords = true;
    bool pauseChord = true;
    // The band's monitor by name; empty: the primary one, as is a name not connected now.
    QString display;
    // Whether the band hides while a fullscreen window covers its monitor.
    bool hideFullscreen = false;
    // Every other stored member, in the order it was first read, written back as is.
    json::Members others;

    static Settings defaults(DefaultSet set);

    // The defaults of `set` with the members of the stored text copied over them. No
    // text (a missing key), text that is not a JSON object, and members of the wrong
    // JSON type all leave the defaults in place, silently.
    static Settings read(const std::optional<QString>& text, DefaultSet set);

    // read() of what the store holds under SETTINGS_KEY.
    static Settings load(const SharedStore& store, DefaultSet set);

    // Copies every member of a received record over this one; members it lacks keep
    // their values. Same typing rule as read().
    void apply(const QJsonObject& record);

    // The stored form: compact JSON, members in the order style, theme, position,
    // glow, heightScale, sound, volume, then kbLeft and kbWidth where engaged, then
    // hidePasswords and pauseChord, then display and hideFullscreen, then `others`; numbers
    // in their shortest form. Slider values should be exact step values (n / 20.0, not
    // n * 0.05) to be written as 0.85 rather than 0.8500000000000001.
    QString toStoredText() const;

    // The whole record as the `settings` event payload.
    QJsonObject toJson() const;

    // Writes toStoredText() under SETTINGS_KEY; false when the store refused the write.
    bool store(SharedStore& target) const;

    friend bool operator==(const Settings&, const Settings&) = default;

private:
    void applyMember(const QString& name, const QJsonValue& value);
    json::Members members() const;
};

} // namespace lumatap::settings
