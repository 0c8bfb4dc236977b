#include "panel/interfacefont.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QRawFont>
#include <QResource>

namespace lumatap::panel {

namespace {

QByteArray fontData(QLatin1StringView file) {
    const QResource resource(file);
    if (!resource.isValid()) {
        return {};
    }
    // Stored uncompressed, FreeType reads the glyphs where the program is mapped.
    return resource.compressionAlgorithm() == QResource::NoCompression
               ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                         static_cast<qsizetype>(resource.size()))
               : resource.uncompressedData();
}

} // namespace

bool registerInterfaceFont() {
    bool ok = true;
    for (const QLatin1StringView file : INTERFACE_FONT_FILES) {
        const QByteArray data = fontData(file);
        ok = !data.isEmpty() && QFontDatabase::addApplicationFontFromData(data) >= 0 && ok;
    }
    return ok;
}

QString missingFromInterfaceFont(QStringView text) {
    QString missing;
    for (const QLatin1StringView file : INTERFACE_FONT_FILES) {
        const QRawFont font(fontData(file), 12);
        for (const char32_t c : text.toUcs4()) {
            const QString s = QString::fromUcs4(&c, 1);
            if (QChar::isPrint(c) && !font.supportsCharacter(c) && !missing.contains(s)) {
                missing += s;
            }
        }
    }
    return missing;
}

} // namespace lumatap::panel
