#include "overlay/bandfonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace lumatap::overlay {

bool registerBandFonts() {
    bool ok = true;
    const QDir folder(QStringLiteral(":/bandfonts"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        ok = file.open(QIODevice::ReadOnly) &&
             QFontDatabase::addApplicationFontFromData(file.readAll()) >= 0 && ok;
    }
    return ok;
}

} // namespace lumatap::overlay
