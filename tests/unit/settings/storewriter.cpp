// A writer for the kill tests: stores a settings record under one key again and again, each
// with `seq` one above what the store held, and prints every committed `seq` on its own
// line as soon as set() returns (flushed at once), so the parent knows what was committed when
// it killed us.
//
//   store_writer DIR KEY COUNT   (COUNT 0: until killed)
#include "settings/settings.h"
#include "settings/sharedstore.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using lumatap::settings::DefaultSet;
using lumatap::settings::Settings;
using lumatap::settings::SharedStore;

qint64 seqOf(const Settings& s) {
    for (const auto& [name, value] : s.others) {
        if (name == u"seq") {
            return static_cast<qint64>(value.toDouble());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: store_writer DIR KEY COUNT\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString key = QString::fromLocal8Bit(argv[2]);
    const long count = std::strtol(argv[3], nullptr, 10);

    SharedStore store(dir);
    Settings record = Settings::read(store.get(key), DefaultSet::Panel);
    qint64 seq = seqOf(record);
    for (long i = 0; count == 0 || i < count; ++i) {
        ++seq;
        record.others = {{QStringLiteral("seq"), double(seq)},
                         // Sizes vary so a torn or truncated file cannot parse by chance.
                         {QStringLiteral("pad"), QString(int(seq % 7) * 4096, u'x')}};
        if (!store.set(key, record.toStoredText())) {
            std::fputs("store_writer: set failed\n", stderr);
            return 1;
        }
        if (std::printf("%lld\n", static_cast<long long>(seq)) < 0 || std::fflush(stdout) != 0) {
            return 1;
        }
    }
    return 0;
}
