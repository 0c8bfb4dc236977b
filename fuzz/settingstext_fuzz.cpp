// The stored settings text as the views read it: any text yields a record (the defaults
// where it says nothing usable), and the record's stored form reads back to the same text.
// (Texts, not records: QJsonValue tells a number read as an integer from one read as a
// double, though both write and read alike.)
#include "settings/jsontext.h"
#include "settings/settings.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace lumatap::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    json::parseValue(text);
    for (const DefaultSet set : {DefaultSet::Overlay, DefaultSet::Panel}) {
        const Settings record = Settings::read(text, set);
        const QString stored = record.toStoredText();
        if (!json::readObject(stored) || Settings::read(stored, set).toStoredText() != stored) {
            std::abort();
        }
    }
    return 0;
}
