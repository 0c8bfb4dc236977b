#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

namespace lumatap::panel {

// The interface font: Noto Sans CJK SC cut down at build time to the characters of the
// program's sources, which hold every text the settings window and the tray menu show
// (resources/fonts/make-interface-font.py). Its glyphs are Noto's own, so the text looks
// as with the full font, but the program holds a few hundred glyphs instead of touching
// pages all over the 19 MB collection. Any other character (a theme name from the feed,
// say) falls back to the next family of the list.
inline constexpr QLatin1StringView INTERFACE_FONT_FAMILY{"Lumatap UI"};

// Regular and bold, as compiled in.
inline constexpr QLatin1StringView INTERFACE_FONT_FILES[] = {
    QLatin1StringView(":/fonts/LumatapUI-Regular.otf"),
    QLatin1StringView(":/fonts/LumatapUI-Bold.otf"),
};

// Adds both weights to the application's fonts without copying them; once, after the
// QGuiApplication exists and before any window is shown. False if a face was refused.
bool registerInterfaceFont();

// The characters of `text` that a weight of the interface font lacks: they would be
// drawn from a system font, loaded for them. Empty when the cut covers the text.
QString missingFromInterfaceFont(QStringView text);

} // namespace lumatap::panel
