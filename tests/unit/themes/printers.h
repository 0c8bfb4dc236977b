#pragma once

#include "themes/theme.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for the Qt and theme types the tests compare.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << l.join(u',').toStdString();
}

namespace lumatap::themes {
inline void PrintTo(const Theme& t, std::ostream* os) {
    *os << t.id.toStdString() << ' ' << t.name.toStdString() << ' ' << t.hueBase << ' ' << t.hueSpan
        << ' ' << t.sat << ' ' << t.glow;
}
} // namespace lumatap::themes
