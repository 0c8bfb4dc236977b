#include "themes/registry.h"

#include <QJsonObject>

#include "printers.h"

#include <gtest/gtest.h>

namespace lumatap::themes {
namespace {

QJsonObject feedTheme(const QString& id, const QString& name = QStringLiteral("新")) {
    return QJsonObject{{"id", id},      {"name", name}, {"hueBase", 10},
                       {"hueSpan", 20}, {"sat", 0.5},   {"glow", 1}};
}

QStringList ids(const ThemeRegistry& r) {
    QStringList out;
    for (const Theme& t : r.listThemes()) {
        out << t.id;
    }
    return out;
}

const QStringList kBuiltinIds{"spectral", "fire",   "aurora",    "ocean",
                              "sakura",   "matrix", "moonlight", "neon"};

TEST(ThemeRegistry, StartsWithTheBuiltinsInOrder) {
    const ThemeRegistry r;
    EXPECT_EQ(ids(r), kBuiltinIds);
    EXPECT_EQ(r.getTheme("spectral").name, QStringLiteral("光谱"));
    EXPECT_EQ(r.getTheme("neon"), BUILTIN[7]);
}

TEST(ThemeRegistry, LookupAndSpectralFallback) {
    const ThemeRegistry r;
    const Theme ocean = r.getTheme("ocean");
    EXPECT_DOUBLE_EQ(ocean.hue(0), 188);
    EXPECT_DOUBLE_EQ(ocean.hue(1), 230);
    for (const char* missing : {"", "Ocean", "nope"}) {
        EXPECT_EQ(r.getTheme(QString::fromLatin1(missing)).id, "spectral") << missing;
    }
}

TEST(ThemeRegistry, FeedThemesFollowBuiltinsInFeedOrder) {
    ThemeRegistry r;
    r.rebuild({feedTheme("zeta"), QJsonValue::Null, feedTheme("Bad"), feedTheme("alpha"),
               feedTheme("fire", "假火"), feedTheme("zeta", "第二")});
    EXPECT_EQ(ids(r), (kBuiltinIds + QStringList{"zeta", "alpha"}));
    EXPECT_EQ(r.getTheme("fire"), BUILTIN[1]);                // a built-in is never replaced
    EXPECT_EQ(r.getTheme("zeta").name, QStringLiteral("新")); // the first of two wins

    r.rebuild(); // a rebuild replaces everything: the feed themes are gone
    EXPECT_EQ(ids(r), kBuiltinIds);
    EXPECT_EQ(r.getTheme("zeta").id, "spectral");
}

TEST(ThemeRegistry, CapCountsValidThemesBeforeDeduplication) {
    struct Case {
        const char* label;
        QJsonArray feed;
        qsizetype feedThemes;
    };
    QJsonArray seventy, dupInFirst64, invalidsFirst, builtinInFirst64;
    for (int i = 0; i < 70; ++i) {
        seventy.append(feedTheme(QStringLiteral("t%1").arg(i)));
    }
    for (int i = 0; i < 70; ++i) {
        dupInFirst64.append(feedTheme(QStringLiteral("t%1").arg(i == 5 ? 4 : i)));
    }
    for (int i = 0; i < 10; ++i) {
        invalidsFirst.append(feedTheme(QStringLiteral("BAD%1").arg(i)));
    }
    for (int i = 0; i < 64; ++i) {
        invalidsFirst.append(feedTheme(QStringLiteral("t%1").arg(i)));
    }
    builtinInFirst64 = seventy;
    builtinInFirst64.replace(0, feedTheme("ocean"));
    const Case cases[] = {
        {"70 distinct", seventy, 64},
        {"duplicate among the first 64", dupInFirst64, 63},
        {"invalid ones do not count", invalidsFirst, 64},
        {"a built-in id counts too", builtinInFirst64, 63},
    };
    for (const Case& c : cases) {
        ThemeRegistry r;
        r.rebuild(c.feed);
        EXPECT_EQ(r.listThemes().size(), 8 + c.feedThemes) << c.label;
        EXPECT_EQ(ids(r).mid(0, 8), kBuiltinIds) << c.label;
    }
}

TEST(ThemeRegistry, ListenersRunOncePerRebuildInOrder) {
    ThemeRegistry r;
    std::vector<int> calls;
    QStringList seenByFirst;
    r.onThemesChange([&] {
        calls.push_back(1);
        seenByFirst = ids(r); // listeners see the new registry
    });
    const auto second = r.onThemesChange([&] { calls.push_back(2); });

    r.rebuild({feedTheme("alpha")});
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(seenByFirst.last(), "alpha");

    calls.clear();
    r.rebuild({feedTheme("alpha")}); // nothing changed: still called
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    calls.clear();
    r.removeThemesListener(second);
    r.rebuild();
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(ThemeRegistry, ListenersChangedDuringNotification) {
    ThemeRegistry r;
    int late = 0, removed = 0;
    ThemeRegistry::ListenerId victim = 0;
    r.onThemesChange([&] {
        r.onThemesChange([&] { ++late; }); // joins from the next rebuild on
        r.removeThemesListener(victim);
    });
    victim = r.onThemesChange([&] { ++removed; });

    r.rebuild();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(removed, 0);
    r.rebuild();
    EXPECT_EQ(late, 1);
}

} // namespace
} // namespace lumatap::themes
