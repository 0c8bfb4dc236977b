// The store file as found on disk: any bytes parse to string members (or to a damaged
// store), and what parsed writes back to a sound file that reads as the same members.
#include "settings/sharedstore.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace lumatap::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const StoreContents contents = parseStoreFile(bytes);
    const QByteArray written = storeFileText(contents.map);
    if (written.size() <= STORE_QUOTA_BYTES) {
        const StoreContents again = parseStoreFile(written);
        if (again.damaged || again.map != contents.map) {
            std::abort();
        }
    }
    return 0;
}
