// The store under hostile timing: writer processes killed at random moments, and writers
// in other processes or other instances saving at the same time.
//
// LUMATAP_STORE_KILLS sets how many kills the kill test makes (default 40; the figures
// run takes 1000), LUMATAP_STORE_SEED the seed of its random moments.
#include "settings/jsontext.h"
#include "settings/settings.h"
#include "settings/sharedstore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace lumatap::settings {
namespace {

const QString kSettingsKey = SETTINGS_KEY;
const QString kCacheKey = QStringLiteral("strobix.themes.cache");

// A store_writer child whose output is read back line by line. kill() ends it at once,
// without a chance to clean up (SIGKILL, TerminateProcess).
class Writer {
public:
    Writer(const QString& dir, const QString& key, int count) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(LUMATAP_STORE_WRITER),
                       {QDir::toNativeSeparators(dir), key, QString::number(count)});
        started_ = process_.waitForStarted(20000);
    }
    ~Writer() {
        if (process_.state() != QProcess::NotRunning) {
            kill();
            wait();
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool started() const { return started_; }

    // Reads what has been printed until `done` holds, the child's output ends, or 20 s
    // pass. Returns the last committed seq seen so far.
    std::optional<qint64> readUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            const bool ready = process_.waitForReadyRead(100);
            take(process_.readAllStandardOutput());
            if (!ready && process_.state() == QProcess::NotRunning) {
                break;
            }
        }
        return last_;
    }
    std::optional<qint64> readAll() {
        return readUntil([] { return false; });
    }
    std::optional<qint64> last() const { return last_; }

    // Waits for the child; 0 when it exited by itself with status 0.
    int wait() {
        process_.waitForFinished(-1);
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void kill() { process_.kill(); }

private:
    void take(const QByteArray& bytes) {
        pending_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        while (true) {
            const auto eol = pending_.find('\n');
            if (eol == std::string::npos) {
                break;
            }
            last_ = std::stoll(pending_.substr(0, eol));
            pending_.erase(0, eol + 1);
        }
    }

    QProcess process_;
    bool started_ = false;
    std::string pending_;
    std::optional<qint64> last_;
};

// The `seq` of the record under `key`, or nothing when the store does not yield a
// readable record there.
std::optional<qint64> storedSeq(const QString& dir, const QString& key) {
    const auto text = SharedStore(dir).get(key);
    if (!text || !json::readObject(*text)) {
        return std::nullopt;
    }
    for (const auto& [name, value] : Settings::read(text, DefaultSet::Panel).others) {
        if (name == u"seq") {
            return static_cast<qint64>(value.toDouble());
        }
    }
    return 0;
}

// Files in the folder other than the store, its backup and its lock: leftovers of writes.
QStringList strayFiles(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral("store.json"));
    names.removeAll(QStringLiteral("store.json.bad"));
    names.removeAll(QStringLiteral("store.lock"));
    return names;
}

bool fileIsAnObjectOfStrings(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) {
        return false;
    }
    const QJsonObject o = doc.object();
    return std::all_of(o.begin(), o.end(), [](const QJsonValue& v) { return v.isString(); });
}

// Makes the store damaged but still readable: a member that is not a string beside the record.
void damageKeepingTheRecord(const QString& file) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.endsWith('}'));
    bytes.chop(1);
    bytes += ",\"junk\":[1]}";
    f.seek(0);
    f.write(bytes);
}

long envNumber(const char* name, long fallback) {
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const long n = v.toLong(&ok);
    return ok ? n : fallback;
}

// Every kill leaves the record that was committed last or the one being written, never an
// unreadable store, and at most the one temporary file of the write it interrupted, which
// the next write clears. Every fifth round starts from a damaged (but readable) file and
// kills the writer anywhere from its start to just past its first write, so kills also
// land while the damaged file is being kept aside.
TEST(StoreUnderKill, EveryKillLeavesTheOldOrTheNewRecord) {
    using Us = std::chrono::microseconds;
    const long kills = envNumber("LUMATAP_STORE_KILLS", 40);
    const auto seed =
        static_cast<unsigned>(envNumber("LUMATAP_STORE_SEED", std::random_device{}()));
    std::mt19937 random(seed);
    const auto upTo = [&random](Us limit) {
        return Us(std::uniform_int_distribution<Us::rep>(0, limit.count())(random));
    };

    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("lumatap"));
    const QString file = dir + QStringLiteral("/store.json");
    {
        Writer first(dir, kSettingsKey, 1);
        ASSERT_TRUE(first.started());
        first.readAll();
        ASSERT_EQ(first.wait(), 0);
    }

    long oldRecord = 0;
    long newRecord = 0;
    long damagedRounds = 0;
    qsizetype mostStrays = 0;
    Us toFirstCommit{0}; // the slowest start seen so far
    for (long round = 0; round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        const std::optional<qint64> before = storedSeq(dir, kSettingsKey);
        ASSERT_TRUE(before);
        const bool damaged = round % 5 == 4 && toFirstCommit.count() > 0;
        if (damaged) {
            damageKeepingTheRecord(file);
            ++damagedRounds;
        }
        const auto started = std::chrono::steady_clock::now();
        Writer writer(dir, kSettingsKey, 0);
        ASSERT_TRUE(writer.started());
        if (damaged) {
            std::this_thread::sleep_for(upTo(toFirstCommit * 3 / 2));
        } else {
            // Somewhere in its loop: after its first commit, within a few writes.
            writer.readUntil([&] { return writer.last().has_value(); });
            ASSERT_TRUE(writer.last()) << "the writer committed nothing";
            toFirstCommit = std::max(
                toFirstCommit,
                std::chrono::duration_cast<Us>(std::chrono::steady_clock::now() - started));
            std::this_thread::sleep_for(upTo(Us(12000)));
        }
        writer.kill();
        writer.wait();
        const qint64 committed = writer.readAll().value_or(*before);

        const std::optional<qint64> after = storedSeq(dir, kSettingsKey);
        ASSERT_TRUE(after) << "the store is unreadable after the kill";
        ASSERT_TRUE(*after == committed || *after == committed + 1)
            << "holds " << *after << " after " << committed << " was committed";
        (*after == committed ? oldRecord : newRecord) += 1;
        const QStringList strays = strayFiles(dir);
        ASSERT_LE(strays.size(), 1) << strays.join(u' ').toStdString();
        mostStrays = std::max(mostStrays, strays.size());
    }
    ASSERT_TRUE(SharedStore(dir).set(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(strayFiles(dir), QStringList()) << "a write clears what a killed one left";

    std::printf("store under kill: seed %u, %ld kills (%ld from a damaged file): %ld left the "
                "committed record, %ld the one being written, 0 unreadable; at most %lld "
                "temporary file left at once, none after the next write\n",
                seed, kills, damagedRounds, oldRecord, newRecord,
                static_cast<long long>(mostStrays));
}

// Two writers saving different keys at the same time, as two processes and as two
// instances in one process, and a reader beside them, as the other view is: every read
// finds each record once it is there (a torn, half-written or refused file would read as
// none), and the file keeps the last write of each (a read-modify-write of one must not
// drop the other's change).
TEST(StoreUnderKill, TwoWritersSavingAtOnceKeepBothAndAValidFile) {
    constexpr int kWrites = 150;
    for (const bool sameProcess : {false, true}) {
        SCOPED_TRACE(sameProcess ? "two instances in one process" : "two processes");
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("lumatap"));
        const QString file = dir + QStringLiteral("/store.json");
        std::atomic<bool> done = false;
        int missedReads = 0;
        std::thread reader([&] {
            const SharedStore store(dir);
            bool settingsSeen = false;
            bool cacheSeen = false;
            while (!done) {
                const bool settings = store.get(kSettingsKey).has_value();
                const bool cache = store.get(kCacheKey).has_value();
                missedReads += (settingsSeen && !settings ? 1 : 0) + (cacheSeen && !cache ? 1 : 0);
                settingsSeen = settingsSeen || settings;
                cacheSeen = cacheSeen || cache;
                // Windows replaces no file that someone has open, so a reader that never let
                // go would keep the writers out for good; the views read now and then.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::optional<qint64> lastSettings;
        std::optional<qint64> lastCache;
        if (sameProcess) {
            const auto write = [&dir](const QString& key, std::optional<qint64>& last) {
                SharedStore store(dir);
                Settings record = Settings::defaults(DefaultSet::Panel);
                for (int i = 1; i <= kWrites; ++i) {
                    record.others = {{QStringLiteral("seq"), i}};
                    if (store.set(key, record.toStoredText())) {
                        last = i;
                    }
                }
            };
            std::thread band(write, kCacheKey, std::ref(lastCache));
            std::thread panel(write, kSettingsKey, std::ref(lastSettings));
            band.join();
            panel.join();
        } else {
            Writer band(dir, kCacheKey, kWrites);
            Writer panel(dir, kSettingsKey, kWrites);
            ASSERT_TRUE(band.started() && panel.started());
            lastCache = band.readAll();
            lastSettings = panel.readAll();
            EXPECT_EQ(band.wait(), 0);
            EXPECT_EQ(panel.wait(), 0);
        }
        done = true;
        reader.join();

        EXPECT_EQ(missedReads, 0);
        EXPECT_TRUE(fileIsAnObjectOfStrings(file));
        EXPECT_EQ(lastCache, kWrites);
        EXPECT_EQ(lastSettings, kWrites);
        EXPECT_EQ(storedSeq(dir, kCacheKey), kWrites);
        EXPECT_EQ(storedSeq(dir, kSettingsKey), kWrites);
        EXPECT_EQ(strayFiles(dir), QStringList());
    }
}

} // namespace
} // namespace lumatap::settings
