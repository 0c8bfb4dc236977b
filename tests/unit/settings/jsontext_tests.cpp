#include "settings/jsontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumatap::settings::json {
namespace {

// Expected texts are what JavaScript's JSON.stringify prints for the same double.
TEST(JsonText, NumbersInShortestRoundTripForm) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"},
        {0.5, "0.5"},
        {17 / 20.0, "0.85"},
        {0.1 + 0.2, "0.30000000000000004"},
        {17 * 0.05, "0.8500000000000001"},
        {-0.0, "0"},
        {-2.5, "-2.5"},
        {100, "100"},
        {123456789, "123456789"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {12345678901234567890.0, "12345678901234567000"},
        {0.000001, "0.000001"},
        {0.0000012, "0.0000012"},
        {1e-7, "1e-7"},
        {-1.25e-8, "-1.25e-8"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(number(value).toStdString(), expected);
        if (std::isfinite(value)) {
            EXPECT_EQ(number(value).toDouble(), value) << expected; // reads back
        }
    }
}

TEST(JsonText, StringsEscapedLikeJsonStringify) {
    const std::pair<QString, const char*> cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f), "\"\\u0001\\u001f\x7f\""},
        {"光谱😀", "\"光谱😀\""},
        {QString(QChar(0xD800)) + "x", R"("\ud800x")"}, // lone high surrogate
        {"x" + QString(QChar(0xDC00)), R"("x\udc00")"}, // lone low surrogate
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(string(value), QString::fromUtf8(expected));
        // and Qt's own parser reads it back to the same string
        const auto doc = QJsonDocument::fromJson("[" + string(value).toUtf8() + "]");
        EXPECT_EQ(doc.array().at(0).toString(), value) << expected;
    }
}

TEST(JsonText, CompactValues) {
    const QJsonValue v =
        QJsonArray{1, true, QJsonValue::Null, "s", QJsonObject{{"b", 2}, {"a", 0.5}}};
    EXPECT_EQ(objectText({{"v", v}}), R"({"v":[1,true,null,"s",{"a":0.5,"b":2}]})");
    EXPECT_EQ(objectText({{"z", 1}, {"a", QJsonArray{}}}), R"({"z":1,"a":[]})");
    EXPECT_EQ(objectText({}), "{}");
}

TEST(JsonText, ReadObjectKeepsMemberOrder) {
    const auto m = readObject(
        " {\"z\" : 1 ,\"a\":{\"}\":\"]\\\"\"},\"q\\u0041\":[1,[2],\"[\"],\"n\":null, \"z\":3}\n");
    ASSERT_TRUE(m);
    const Members expected{{"z", 3}, // first place, last value
                           {"a", QJsonObject{{"}", "]\""}}},
                           {"qA", QJsonArray{1, QJsonArray{2}, "["}},
                           {"n", QJsonValue::Null}};
    EXPECT_EQ(*m, expected);
    EXPECT_EQ(readObject("{}"), Members{});
}

TEST(JsonText, ReadObjectRejectsAllButObjects) {
    for (const char* text : {"", "   ", "nonsense", "{", "{\"a\":1,}", "[1,2]", "\"text\"", "null",
                             "5", "{\"a\":1} x"}) {
        EXPECT_FALSE(readObject(QString::fromUtf8(text))) << text;
    }
}

// Any one value, top-level scalars included; never two values or a part of one.
TEST(JsonText, ParseValueTakesExactlyOneValue) {
    const std::pair<const char*, std::optional<QJsonValue>> cases[] = {
        {"[]", QJsonArray{}},
        {" null ", QJsonValue::Null},
        {"5", 5},
        {"\"s\"", "s"},
        {"{\"a\":[1]}", QJsonObject{{"a", QJsonArray{1}}}},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1,2", std::nullopt},
        {"1],[2", std::nullopt},
        {"[1] [2]", std::nullopt},
        {"{", std::nullopt},
        {"nul", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseValue(QString::fromUtf8(text)), expected) << text;
    }
}

} // namespace
} // namespace lumatap::settings::json
