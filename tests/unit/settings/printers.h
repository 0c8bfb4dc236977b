#pragma once

#include "settings/settings.h"

#include <QString>

#include <optional>
#include <ostream>

// Readable failure messages for the Qt and record types the tests compare.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const std::optional<QString>& s, std::ostream* os) {
    if (s) {
        PrintTo(*s, os);
    } else {
        *os << "nullopt";
    }
}

namespace lumatap::settings {
inline void PrintTo(const Settings& s, std::ostream* os) {
    *os << s.toStoredText().toStdString();
}
} // namespace lumatap::settings
