// A feed document as a server could send it: accepted against an empty cache, then the
// cache it left is loaded, then the same document again finds itself already cached.
#include "settings/sharedstore.h"
#include "themes/registry.h"
#include "themes/themefeed.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace lumatap;

namespace {

// The store lives on a memory file system where there is one, so each write costs little.
QTemporaryDir& storeDir() {
    static QTemporaryDir dir(QDir("/dev/shm").exists()
                                 ? QStringLiteral("/dev/shm/lumatap-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/lumatap-fuzz-XXXXXX"));
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    settings::SharedStore store(storeDir().path());
    QFile::remove(store.filePath());
    themes::ThemeRegistry registry;
    themes::ThemeFeed feed(registry, store, QUrl());
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const themes::RefreshResult first = feed.accept(body);
    feed.loadCached();
    const int loaded = static_cast<int>(registry.listThemes().size());
    const themes::RefreshResult second = feed.accept(body);
    const bool consistent =
        first == themes::RefreshResult::Updated
            ? second == themes::RefreshResult::Same && registry.listThemes().size() == loaded
            : second == first;
    if (!consistent) {
        std::abort();
    }
    return 0;
}
