#pragma once

#include "themes/theme.h"

#include <QJsonValue>
#include <QLatin1StringView>
#include <QUrl>

#include <optional>

namespace lumatap::themes {

// Shared-store key of the cached feed document {version, themes}; the old name on purpose:
// stores already written hold the cache under it.
inline constexpr QLatin1StringView CACHE_KEY{"strobix.themes.cache"};

// The feed is untrusted: a theme description is accepted only when it is an object
// whose `id` matches ^[a-z0-9_-]{1,32}$, whose `name` is a string of 1 to 6 UTF-16
// code units, and whose `hueBase` (-360..720), `hueSpan` (-720..720), `sat` (0..1)
// and `glow` (0.2..2.5) are finite JSON numbers within those inclusive ranges.
// Numeric strings fail; other members are ignored. Gives the Theme an accepted description
// stands for.
std::optional<Theme> validate(const QJsonValue& description);

// A feed document's `version` must be a finite JSON number from 0 to 1e9 inclusive.
bool validFeedVersion(const QJsonValue& version);

// Where the feed is fetched from: the build-time LUMATAP_THEME_FEED_URL. Test builds take
// LUMATAP_TEST_THEME_FEED_URL instead when it is set, and under the end-to-end harness
// (LUMATAP_TEST_CONTROL set) without it there is no address at all, so a test run never
// reaches the real feed.
QUrl feedUrl();

// What one fetch of the feed came to.
enum class RefreshResult {
    Updated, // a new version: stored as the cache and the registry rebuilt
    Same,    // the cached version: nothing stored
    Failed,  // nothing usable arrived; cache and registry as they were
};

} // namespace lumatap::themes
