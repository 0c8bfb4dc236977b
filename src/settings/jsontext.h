#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// JSON text where its exact form matters. QJsonDocument sorts object members and
// prints numbers its own way; stored records keep their member order and write
// numbers and strings exactly as a JavaScript JSON.stringify would, so files written
// here and by other writers of the same store read and compare alike.
namespace lumatap::settings::json {

using Members = std::vector<std::pair<QString, QJsonValue>>;

// Shortest text that reads back as the same double: 1 (not 1.0), 0.85, 1e+21, 1e-7. Kept on
// purpose: stores already written, and other writers of the same store, use this form.
// Non-finite values have no JSON form and are written as null.
QString number(double value);

// A quoted, escaped JSON string. Lone surrogates are escaped as \uXXXX so the text
// stays valid UTF-16 and UTF-8.
QString string(const QString& value);

// Compact text of one object whose members are written in the given order; members of
// nested objects come in QJsonObject's (sorted) order.
QString objectText(const Members& members);

// Any JSON value, as JavaScript's JSON.parse reads it: "[]", "5" and "null" too. Nothing
// when the text is not exactly one JSON value.
std::optional<QJsonValue> parseValue(QStringView text);

// The members of a JSON object text in the order they appear. A repeated member keeps
// its first place and its last value. Nothing when the text is not a JSON object.
std::optional<Members> readObject(const QString& text);

} // namespace lumatap::settings::json
