#pragma once

#include "themes/feed.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace lumatap::settings {
class SharedStore;
}

namespace lumatap::themes {

class ThemeRegistry;

// How often the band fetches the feed again after its first fetch at start.
inline constexpr std::chrono::minutes FEED_REFRESH_PERIOD{60};

// One view's link to the online theme feed: loads the cached document into the view's
// registry, fetches the feed, and keeps the last good document in the shared store under
// CACHE_KEY as {version, themes} (the themes as received; every rebuild validates again).
//
// The feed is untrusted and everything about it fails silently. A fetch is bounded by
// Limits: a body larger than `maxBytes` or a transfer still unfinished after `timeout`
// counts as failed. TLS certificates are verified as usual; HTTP caches are bypassed.
// Main thread only; the registry and the store must outlive the feed.
class ThemeFeed : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // A full feed (64 themes of six short members) is about 10 KiB. The cache is
        // rewritten with every settings save, so a larger document costs on every slider step.
        qint64 maxBytes = 128 * 1024;
        // Whole transfer, connection and redirects included; a server that trickles bytes
        // does not get to hold the request open.
        std::chrono::milliseconds timeout = std::chrono::seconds(20);
        int maxRedirects = 5;
    };

    // `address` is where refresh() fetches from; an empty address makes every fetch fail.
    ThemeFeed(ThemeRegistry& registry, settings::SharedStore& store, QUrl address = feedUrl(),
              QObject* parent = nullptr);
    ~ThemeFeed() override;

    void setLimits(const Limits& limits) { limits_ = limits; }
    QUrl address() const { return address_; }

    // Rebuilds the registry from the cache: its `themes` when the cached text is a JSON
    // object holding a `themes` array, otherwise the built-ins only. Listeners are called
    // either way.
    void loadCached();

    // Fetches the feed once; `refreshed` reports the result. Several fetches may run at once.
    void refresh() { refresh(address_); }
    void refresh(const QUrl& address);

    // Refreshes now and then once every `period` until the feed goes away.
    void refreshEvery(std::chrono::milliseconds period);

    // Steps after a successful transfer: the document's rules, the version against the
    // cache, storing and rebuilding.
    RefreshResult accept(const QByteArray& body);

Q_SIGNALS:
    void refreshed(lumatap::themes::RefreshResult result);

private:
    void fail();
    QNetworkAccessManager& network();

    ThemeRegistry& registry_;
    settings::SharedStore& store_;
    QUrl address_;
    Limits limits_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer periodic_;
    std::optional<double> loadedVersion_;
};

} // namespace lumatap::themes
