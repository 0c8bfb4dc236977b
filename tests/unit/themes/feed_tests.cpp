#include "themes/feed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumatap::themes {
namespace {

QJsonObject validDescription() {
    return QJsonObject{{"id", "dusk"},   {"name", "黄昏"}, {"hueBase", 20},
                       {"hueSpan", -40}, {"sat", 0.7},     {"glow", 1.2}};
}

struct Case {
    const char* label;
    const char* member; // nullptr: the description as given
    QJsonValue value;   // Undefined: the member is removed
    bool accepted;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const QJsonValue kMissing = QJsonValue(QJsonValue::Undefined);

// Every boundary of the description rules, one member changed at a time.
const Case kCases[] = {
    {"valid as given", nullptr, {}, true},
    {"extra members ignored", "author", "someone", true},

    {"id 32 chars", "id", QString(32, u'a'), true},
    {"id 33 chars", "id", QString(33, u'a'), false},
    {"id empty", "id", "", false},
    {"id all allowed kinds", "id", "a-z_0-9", true},
    {"id upper case", "id", "Dusk", false},
    {"id with dot", "id", "du.sk", false},
    {"id with space", "id", "du sk", false},
    {"id with trailing newline", "id", "dusk\n", false},
    {"id non-ascii letter", "id", "düsk", false},
    {"id a number", "id", 7, false},
    {"id missing", "id", kMissing, false},

    {"name 1 unit", "name", "a", true},
    {"name 6 CJK", "name", "一二三四五六", true},
    {"name 7 CJK", "name", "一二三四五六七", false},
    {"name 3 astral = 6 units", "name", "😀😀😀", true},
    {"name 3 astral + 1 = 7 units", "name", "😀😀😀a", false},
    {"name empty", "name", "", false},
    {"name a number", "name", 5, false},
    {"name null", "name", QJsonValue::Null, false},
    {"name missing", "name", kMissing, false},

    {"hueBase -360", "hueBase", -360, true},
    {"hueBase 720", "hueBase", 720, true},
    {"hueBase below", "hueBase", -360.0001, false},
    {"hueBase 800", "hueBase", 800, false},
    {"hueBase numeric string", "hueBase", "20", false},
    {"hueBase bool", "hueBase", true, false},
    {"hueBase null", "hueBase", QJsonValue::Null, false},
    {"hueBase infinite", "hueBase", kInf, false},
    {"hueBase NaN", "hueBase", kNaN, false},
    {"hueBase missing", "hueBase", kMissing, false},

    {"hueSpan -720", "hueSpan", -720, true},
    {"hueSpan 720", "hueSpan", 720, true},
    {"hueSpan -800", "hueSpan", -800, false},
    {"hueSpan above", "hueSpan", 720.5, false},
    {"hueSpan -infinite", "hueSpan", -kInf, false},
    {"hueSpan missing", "hueSpan", kMissing, false},

    {"sat 0", "sat", 0, true},
    {"sat 1", "sat", 1, true},
    {"sat negative", "sat", -0.01, false},
    {"sat 1.2", "sat", 1.2, false},
    {"sat numeric string", "sat", "1", false},
    {"sat missing", "sat", kMissing, false},

    {"glow 0.2", "glow", 0.2, true},
    {"glow 2.5", "glow", 2.5, true},
    {"glow 0.1", "glow", 0.1, false},
    {"glow just below 0.2", "glow", 0.19999999, false},
    {"glow 3", "glow", 3, false},
    {"glow just above 2.5", "glow", 2.5000001, false},
    {"glow missing", "glow", kMissing, false},
};

TEST(Validate, DescriptionRules) {
    for (const Case& c : kCases) {
        QJsonObject d = validDescription();
        if (c.member) {
            if (c.value.isUndefined()) {
                d.remove(QLatin1StringView(c.member));
            } else {
                d.insert(QLatin1StringView(c.member), c.value);
            }
        }
        EXPECT_EQ(validate(d).has_value(), c.accepted) << c.label;
    }
}

TEST(Validate, NonObjectsFail) {
    for (const QJsonValue& v : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonArray{}),
                                QJsonValue("dusk"), QJsonValue(3), QJsonValue(true)}) {
        EXPECT_FALSE(validate(v)) << v.type();
    }
}

// Parsed text is what the feed delivers: integer literals are JSON numbers too, and
// quoted numbers are strings.
TEST(Validate, ParsedFeedText) {
    const auto parse = [](const char* text) {
        return QJsonDocument::fromJson(QByteArray(text)).object();
    };
    EXPECT_TRUE(validate(
        parse(R"({"id":"x","name":"X","hueBase":720,"hueSpan":-720,"sat":1,"glow":2.5})")));
    EXPECT_FALSE(
        validate(parse(R"({"id":"x","name":"X","hueBase":"720","hueSpan":0,"sat":1,"glow":1})")));
}

TEST(Validate, AnAcceptedDescriptionGivesItsTheme) {
    const auto t = validate(validDescription());
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (Theme{"dusk", "黄昏", 20, -40, 0.7, 1.2}));
    EXPECT_DOUBLE_EQ(t->hue(0.5), 0); // a negative span runs backwards, unwrapped
    EXPECT_DOUBLE_EQ(t->hue(1), -20);
}

TEST(Validate, FeedVersion) {
    const std::pair<QJsonValue, bool> cases[] = {
        {0, true},        {1e9, true},       {12, true},   {-1, false},
        {1e9 + 1, false}, {2e9, false},      {"1", false}, {QJsonValue::Null, false},
        {kInf, false},    {kMissing, false},
    };
    for (const auto& [v, ok] : cases) {
        EXPECT_EQ(validFeedVersion(v), ok) << v.toVariant().toString().toStdString();
    }
}

} // namespace
} // namespace lumatap::themes
