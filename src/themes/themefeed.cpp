#include "themes/themefeed.h"

#include "settings/jsontext.h"
#include "settings/sharedstore.h"
#include "themes/registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace lumatap::themes {

namespace {

const QString kVersion = QStringLiteral("version");
const QString kThemes = QStringLiteral("themes");

std::optional<QJsonObject> parseObject(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

std::optional<double> versionOf(const QJsonObject& document) {
    const QJsonValue v = document.value(kVersion);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    return v.toDouble();
}

} // namespace

ThemeFeed::ThemeFeed(ThemeRegistry& registry, settings::SharedStore& store, QUrl address,
                     QObject* parent)
    : QObject(parent)
    , registry_(registry)
    , store_(store)
    , address_(std::move(address)) {
    connect(&periodic_, &QTimer::timeout, this, [this] { refresh(); });
}

ThemeFeed::~ThemeFeed() {
    // Transfers still running end here, unreported.
    if (network_ != nullptr) {
        for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
            QObject::disconnect(reply, nullptr, this, nullptr);
        }
        delete network_;
    }
}

void ThemeFeed::loadCached() {
    const auto text = store_.get(CACHE_KEY);
    const auto cached = parseObject(text ? text->toUtf8() : QByteArrayLiteral("{}"));
    if (!cached || !cached->value(kThemes).isArray()) {
        loadedVersion_.reset();
        registry_.rebuild();
        return;
    }
    loadedVersion_ = versionOf(*cached);
    registry_.rebuild(cached->value(kThemes).toArray());
}

void ThemeFeed::refreshEvery(std::chrono::milliseconds period) {
    refresh();
    periodic_.start(period);
}

QNetworkAccessManager& ThemeFeed::network() {
    if (network_ == nullptr) {
        network_ = new QNetworkAccessManager(this);
        // No cache is installed, so nothing is read from or written to one.
        network_->setCache(nullptr);
    }
    return *network_;
}

void ThemeFeed::fail() {
    // Reported from the event loop, as every other result is.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT refreshed(RefreshResult::Failed); }, Qt::QueuedConnection);
}

void ThemeFeed::refresh(const QUrl& address) {
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != u"https" && scheme != u"http")) {
        fail();
        return;
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nor may a cache on the way answer for the server.
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    // An uncompressed body: the size limit then bounds what is held in memory, and a small
    // compressed body cannot unpack into a large one.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits_.maxRedirects);

    QNetworkReply* reply = network().get(request);
    struct Transfer {
        QByteArray body;
        bool overLimit = false;
    };
    auto transfer = std::make_shared<Transfer>();
    const qint64 maxBytes = limits_.maxBytes;

    // One deadline for the whole transfer: a server that trickles bytes does not get to
    // hold the request open.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(limits_.timeout);

    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            transfer->overLimit = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, maxBytes] {
        if (transfer->overLimit) {
            return;
        }
        transfer->body += reply->read(maxBytes + 1 - transfer->body.size());
        if (transfer->body.size() > maxBytes) {
            transfer->overLimit = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, transfer, maxBytes] {
        reply->deleteLater();
        if (!transfer->overLimit && reply->error() == QNetworkReply::NoError) {
            transfer->body += reply->read(maxBytes + 1 - transfer->body.size());
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = !transfer->overLimit && transfer->body.size() <= maxBytes &&
                        reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        Q_EMIT refreshed(ok ? accept(transfer->body) : RefreshResult::Failed);
    });
}

RefreshResult ThemeFeed::accept(const QByteArray& body) {
    const auto document = parseObject(body);
    if (!document) {
        return RefreshResult::Failed;
    }
    const QJsonValue version = document->value(kVersion);
    const QJsonValue themes = document->value(kThemes);
    if (!themes.isArray() || !validFeedVersion(version)) {
        return RefreshResult::Failed;
    }

    // Only a cache that cannot be parsed stops the refresh. Any other value (an array, a
    // number, null) holds no version, so it differs from every feed and gets replaced.
    const auto text = store_.get(CACHE_KEY);
    const std::optional<QJsonValue> parsed =
        text ? settings::json::parseValue(*text) : std::optional<QJsonValue>(QJsonObject{});
    if (!parsed) {
        return RefreshResult::Failed;
    }
    const QJsonObject cached = parsed->toObject();
    if (versionOf(cached) == version.toDouble()) {
        // Another view in this process may have stored this version first; this view then
        // still holds the older themes and takes the cached ones, so a theme chosen in one
        // view does not draw as spectral in the other.
        if (loadedVersion_ != version.toDouble()) {
            const QJsonValue cachedThemes = cached.value(kThemes);
            loadedVersion_ = version.toDouble();
            registry_.rebuild(cachedThemes.isArray() ? cachedThemes.toArray() : QJsonArray{});
        }
        return RefreshResult::Same;
    }

    const QJsonObject entry{{kVersion, version}, {kThemes, themes}};
    if (!store_.set(CACHE_KEY,
                    QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)))) {
        return RefreshResult::Failed;
    }
    loadedVersion_ = version.toDouble();
    registry_.rebuild(themes.toArray());
    return RefreshResult::Updated;
}

} // namespace lumatap::themes
