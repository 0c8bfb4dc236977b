// The online feed against a local server: results, the cache, and what a broken or
// hostile server may cost.
#include "themes/themefeed.h"

#include "settings/sharedstore.h"
#include "themes/feedurl.h"
#include "themes/registry.h"

#include "httpserver.h"
#include "printers.h"
#include "support/wine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumatap::themes {

inline void PrintTo(RefreshResult r, std::ostream* os) {
    *os << (r == RefreshResult::Updated ? "updated" : r == RefreshResult::Same ? "same" : "failed");
}

namespace {

using namespace std::chrono_literals;
using testhttp::Response;
using testhttp::Server;

QJsonObject theme(const QString& id, const QString& name, double hueBase = 40) {
    return {{"id", id},       {"name", name}, {"hueBase", hueBase},
            {"hueSpan", 120}, {"sat", 0.9},   {"glow", 1.1}};
}

QByteArray feedDocument(const QJsonValue& version, const QJsonArray& themes) {
    return QJsonDocument(QJsonObject{{"version", version}, {"themes", themes}}).toJson();
}

const QJsonArray kTwoThemes{theme("dusk", "黄昏"), theme("mint", "薄荷", 150)};

QStringList ids(const ThemeRegistry& registry) {
    QStringList out;
    for (const Theme& t : registry.listThemes()) {
        out << t.id;
    }
    return out;
}

QStringList builtinIds() {
    QStringList out;
    for (const Theme& t : BUILTIN) {
        out << t.id;
    }
    return out;
}

class ThemeFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.listening());
        registry_.onThemesChange([this] { ++rebuilds_; });
    }

    // One refresh of `address`, run to its end.
    RefreshResult refresh(ThemeFeed& feed, const QUrl& address) {
        std::optional<RefreshResult> result;
        const auto c =
            QObject::connect(&feed, &ThemeFeed::refreshed, [&](RefreshResult r) { result = r; });
        feed.refresh(address);
        EXPECT_TRUE(testhttp::spinUntil([&] { return result.has_value(); }, 15s));
        QObject::disconnect(c);
        return result.value_or(RefreshResult::Failed);
    }
    RefreshResult refresh() { return refresh(feed_, server_.url()); }

    std::optional<QString> cache() const { return store_.get(CACHE_KEY); }

    QTemporaryDir dir_;
    settings::SharedStore store_{dir_.path()};
    ThemeRegistry registry_;
    ThemeFeed feed_{registry_, store_, QUrl()};
    Server server_;
    int rebuilds_ = 0;
};

TEST_F(ThemeFeedTest, FirstFetchStoresThenTheSameVersionChangesNothing) {
    server_.serve({200, feedDocument(3, kTwoThemes)});
    EXPECT_EQ(refresh(), RefreshResult::Updated);
    EXPECT_EQ(ids(registry_), (builtinIds() + QStringList{"dusk", "mint"}));
    EXPECT_EQ(rebuilds_, 1);
    const QJsonObject stored = QJsonDocument::fromJson(cache().value_or("").toUtf8()).object();
    EXPECT_EQ(stored, (QJsonObject{{"version", 3}, {"themes", kTwoThemes}}));
    EXPECT_FALSE(cache()->contains(u'\n')) << "compact text";

    // The same version with other content: "same", nothing stored or rebuilt.
    server_.serve({200, feedDocument(3, {theme("other", "别的")})});
    const auto before = cache();
    EXPECT_EQ(refresh(), RefreshResult::Same);
    EXPECT_EQ(rebuilds_, 1);
    EXPECT_EQ(cache(), before);

    // A lower version is a different version: it replaces the cache.
    server_.serve({200, feedDocument(2, {theme("other", "别的")})});
    EXPECT_EQ(refresh(), RefreshResult::Updated);
    EXPECT_EQ(ids(registry_), (builtinIds() + QStringList{"other"}));
}

TEST_F(ThemeFeedTest, RequestBypassesEveryCache) {
    server_.serve({200, feedDocument(1, kTwoThemes)});
    ASSERT_EQ(refresh(), RefreshResult::Updated);
    ASSERT_EQ(server_.requests().size(), 1);
    const QByteArray head = server_.requests().front().head.toLower();
    EXPECT_TRUE(head.startsWith("get /themes.json http/1.1")) << head.constData();
    EXPECT_TRUE(head.contains("cache-control: no-cache")) << head.constData();
    EXPECT_TRUE(head.contains("pragma: no-cache")) << head.constData();
    EXPECT_TRUE(head.contains("accept-encoding: identity")) << head.constData();
}

TEST_F(ThemeFeedTest, EveryRejectionFailsAndKeepsCacheAndRegistry) {
    // A good cached document first, loaded as at start.
    server_.serve({200, feedDocument(5, kTwoThemes)});
    ASSERT_EQ(refresh(), RefreshResult::Updated);
    const auto cached = cache();
    feed_.setLimits({.maxBytes = 4096, .timeout = 600ms, .maxRedirects = 5});

    QByteArray big = feedDocument(6, kTwoThemes);
    big.insert(1, "\"padding\":\"" + QByteArray(5000, 'x') + "\",");
    struct Case {
        const char* label;
        Response response;
    };
    const Case cases[] = {
        {"version 2e9", {200, feedDocument(2e9, kTwoThemes)}},
        {"negative version", {200, feedDocument(-1, kTwoThemes)}},
        {"version as a string", {200, feedDocument("6", kTwoThemes)}},
        {"version missing", {200, R"({"themes":[]})"}},
        {"no themes array", {200, R"({"version":6})"}},
        {"themes an object", {200, R"({"version":6,"themes":{}})"}},
        {"404", {404, feedDocument(6, kTwoThemes)}},
        {"500", {500, feedDocument(6, kTwoThemes)}},
        {"invalid JSON", {200, R"({"version":6,"themes":[)"}},
        {"a JSON array", {200, "[]"}},
        {"empty body", {200, ""}},
        {"too large", {200, big}},
        {"too large, no length given", {200, big, false}},
        {"too slow", {200, feedDocument(6, kTwoThemes), true, 20ms}},
        {"never answers", {200, {}, true, 0ms, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server_.serve(c.response);
        rebuilds_ = 0;
        EXPECT_EQ(refresh(), RefreshResult::Failed);
        EXPECT_EQ(cache(), cached);
        EXPECT_EQ(rebuilds_, 0);
        EXPECT_EQ(ids(registry_), (builtinIds() + QStringList{"dusk", "mint"}));
    }

    // Nothing listening, and addresses that are not http(s) at all.
    Server gone;
    const QUrl closed = gone.url();
    gone.close();
    for (const QUrl& address :
         {closed, QUrl(), QUrl("file:///etc/hostname"), QUrl("ftp://127.0.0.1/themes.json")}) {
        SCOPED_TRACE(address.toString().toStdString());
        EXPECT_EQ(refresh(feed_, address), RefreshResult::Failed);
        EXPECT_EQ(cache(), cached);
    }
}

TEST_F(ThemeFeedTest, AllThemesInvalidStillStoresTheNewVersion) {
    const QJsonArray bad{theme("Upper", "大写"), theme("x", "七个字的名字啊"), QJsonValue(), "dusk",
                         theme("hot", "热", 800)};
    server_.serve({200, feedDocument(9, bad)});
    EXPECT_EQ(refresh(), RefreshResult::Updated);
    EXPECT_EQ(ids(registry_), builtinIds());
    EXPECT_EQ(rebuilds_, 1);
    EXPECT_EQ(QJsonDocument::fromJson(cache()->toUtf8()).object().value("themes"), bad)
        << "stored as received";
}

TEST_F(ThemeFeedTest, LoadCachedFallsBackToBuiltinsOnAnythingUnusable) {
    struct Case {
        const char* label;
        std::optional<QString> text;
        QStringList expected;
    };
    const QString good = QString::fromUtf8(feedDocument(4, kTwoThemes));
    const Case cases[] = {
        {"missing", std::nullopt, builtinIds()},
        {"valid", good, builtinIds() + QStringList{"dusk", "mint"}},
        {"themes only",
         R"({"themes":[{"id":"a","name":"甲","hueBase":1,"hueSpan":2,"sat":0.5,"glow":1}]})",
         builtinIds() + QStringList{"a"}},
        {"not JSON", "{oops", builtinIds()},
        {"themes not an array", R"({"version":4,"themes":"dusk"})", builtinIds()},
        {"not an object", "[1,2]", builtinIds()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.text) {
            ASSERT_TRUE(store_.set(CACHE_KEY, *c.text));
        }
        rebuilds_ = 0;
        feed_.loadCached();
        EXPECT_EQ(ids(registry_), c.expected);
        EXPECT_EQ(rebuilds_, 1) << "listeners are called either way";
    }
}

// Only a cache that cannot be parsed makes a refresh fail, leaving it as it is. Any other
// cached value holds no version equal to the feed's, so the new document replaces it.
TEST_F(ThemeFeedTest, CacheBlocksARefreshOnlyWhenItCannotBeParsed) {
    struct Case {
        const char* text;
        RefreshResult expected;
    };
    const Case cases[] = {
        {"{broken", RefreshResult::Failed},
        {"", RefreshResult::Failed},
        {"[1] [2]", RefreshResult::Failed},
        {"[]", RefreshResult::Updated},
        {"[1,2]", RefreshResult::Updated},
        {"null", RefreshResult::Updated},
        {"5", RefreshResult::Updated},
        {R"("themes")", RefreshResult::Updated},
        {R"({"version":"1","themes":[]})", RefreshResult::Updated},
        {R"({"themes":[]})", RefreshResult::Updated},
    };
    server_.serve({200, feedDocument(1, kTwoThemes)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(store_.set(CACHE_KEY, c.text));
        ThemeRegistry registry;
        ThemeFeed feed(registry, store_, QUrl());
        feed.loadCached();
        int rebuilds = 0;
        registry.onThemesChange([&] { ++rebuilds; });
        EXPECT_EQ(refresh(feed, server_.url()), c.expected);
        if (c.expected == RefreshResult::Failed) {
            EXPECT_EQ(cache(), c.text);
            EXPECT_EQ(rebuilds, 0);
        } else {
            EXPECT_EQ(QJsonDocument::fromJson(cache().value_or("").toUtf8()).object(),
                      (QJsonObject{{"version", 1}, {"themes", kTwoThemes}}));
            EXPECT_EQ(ids(registry), (builtinIds() + QStringList{"dusk", "mint"}));
        }
    }
}

// Both views share one cache. The one that stores a version first reports "updated";
// the other reports "same" but still picks the themes up, once.
TEST_F(ThemeFeedTest, SecondViewPicksUpAVersionTheFirstStored) {
    ThemeRegistry other;
    int otherRebuilds = 0;
    other.onThemesChange([&] { ++otherRebuilds; });
    ThemeFeed otherFeed(other, store_, QUrl());
    feed_.loadCached();
    otherFeed.loadCached();
    otherRebuilds = 0;

    server_.serve({200, feedDocument(7, kTwoThemes)});
    EXPECT_EQ(refresh(), RefreshResult::Updated);
    EXPECT_EQ(refresh(otherFeed, server_.url()), RefreshResult::Same);
    EXPECT_EQ(ids(other), (builtinIds() + QStringList{"dusk", "mint"}));
    EXPECT_EQ(otherRebuilds, 1);

    EXPECT_EQ(refresh(otherFeed, server_.url()), RefreshResult::Same);
    EXPECT_EQ(otherRebuilds, 1) << "nothing new the second time";
}

// The example shipped for people hosting their own feed must itself be a good feed.
TEST_F(ThemeFeedTest, ShippedExampleIsAValidFeed) {
    QFile example(qEnvironmentVariable("LUMATAP_SOURCE_DIR") + "/docs/themes.example.json");
    ASSERT_TRUE(example.open(QIODevice::ReadOnly)) << example.fileName().toStdString();
    const QByteArray document = example.readAll();
    const QJsonArray themes = QJsonDocument::fromJson(document).object().value("themes").toArray();
    ASSERT_GE(themes.size(), 3);
    for (const QJsonValue& t : themes) {
        EXPECT_TRUE(validate(t)) << QJsonDocument(t.toObject()).toJson().toStdString();
    }
    server_.serve({200, document});
    EXPECT_EQ(refresh(), RefreshResult::Updated);
    EXPECT_EQ(registry_.listThemes().size(), BUILTIN.size() + themes.size());
}

TEST_F(ThemeFeedTest, RefreshEveryFetchesAtOnceAndThenPeriodically) {
    server_.serve({200, feedDocument(1, kTwoThemes)});
    ThemeFeed feed(registry_, store_, server_.url());
    feed.refreshEvery(150ms);
    EXPECT_TRUE(testhttp::spinUntil([&] { return server_.requests().size() == 1; }, 100ms))
        << "the first fetch starts at once";
    EXPECT_TRUE(testhttp::spinUntil([&] { return server_.requests().size() >= 3; }, 5s));
}

// The certificate of a server nobody vouches for is refused; the same server is accepted
// once its certificate is trusted, so the refusal was the verification.
TEST(ThemeFeedTls, CertificatesAreVerified) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    if (lumatap::test::underWine()) {
        GTEST_SKIP() << "Wine's Schannel (GnuTLS) fails the handshake with a certificate "
                        "trusted at run time";
    }
    const QString data = QStringLiteral(LUMATAP_THEMES_TEST_DATA);
    QFile certFile(data + "/feed-test-cert.pem");
    QFile keyFile(data + "/feed-test-key.pem");
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(certFile.readAll(), QSsl::Pem);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert);
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    Server server(&tls);
    ASSERT_TRUE(server.listening());
    server.serve({200, feedDocument(1, kTwoThemes)});

    QTemporaryDir dir;
    settings::SharedStore store(dir.path());
    ThemeRegistry registry;
    ThemeFeed feed(registry, store, server.url());
    std::optional<RefreshResult> result;
    QObject::connect(&feed, &ThemeFeed::refreshed, [&](RefreshResult r) { result = r; });

    feed.refresh();
    ASSERT_TRUE(testhttp::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, RefreshResult::Failed);
    EXPECT_FALSE(store.get(CACHE_KEY));

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
    result.reset();
    ThemeFeed fresh(registry, store, server.url()); // a new connection, not a cached refusal
    QObject::connect(&fresh, &ThemeFeed::refreshed, [&](RefreshResult r) { result = r; });
    fresh.refresh();
    ASSERT_TRUE(testhttp::spinUntil([&] { return result.has_value(); }));
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(*result, RefreshResult::Updated);
}

TEST(ThemeFeedAddress, BuildTimeDefaultAndTestOverrides) {
    const QByteArray control = qgetenv("LUMATAP_TEST_CONTROL");
    qunsetenv("LUMATAP_TEST_CONTROL");
    qunsetenv("LUMATAP_TEST_THEME_FEED_URL");
    EXPECT_EQ(feedUrl(), QUrl(QStringLiteral(LUMATAP_THEME_FEED_URL_TEXT)));
#if defined(LUMATAP_TEST_HOOKS)
    qputenv("LUMATAP_TEST_CONTROL", "/tmp/somewhere");
    EXPECT_TRUE(feedUrl().isEmpty()) << "under the harness nothing leaves the machine";
    qputenv("LUMATAP_TEST_THEME_FEED_URL", "http://127.0.0.1:1/themes.json");
    EXPECT_EQ(feedUrl(), QUrl("http://127.0.0.1:1/themes.json"));
    qunsetenv("LUMATAP_TEST_THEME_FEED_URL");
#endif
    if (control.isEmpty()) {
        qunsetenv("LUMATAP_TEST_CONTROL");
    } else {
        qputenv("LUMATAP_TEST_CONTROL", control);
    }
}

} // namespace
} // namespace lumatap::themes
