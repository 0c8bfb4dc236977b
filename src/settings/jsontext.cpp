#include "settings/jsontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lumatap::settings::json {

QString number(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("null");
    }
    if (value == 0) {
        return QStringLiteral("0"); // also for -0
    }
    // The shortest round-trip digits, as d.ddde±x; then laid out the way
    // Number.prototype.toString does.
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
    const std::string_view sci(buf, std::size_t(res.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const char* expBegin = sci.data() + e + 1;
    if (*expBegin == '+') {
        ++expBegin; // from_chars takes a minus sign only
    }
    std::from_chars(expBegin, sci.data() + sci.size(), exponent);
    const int k = int(digits.size());
    const int n = exponent + 1; // value = 0.digits × 10^n

    std::string out = value < 0 ? "-" : "";
    if (k <= n && n <= 21) {
        out += digits + std::string(std::size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, std::size_t(n)) + '.' + digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(std::size_t(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) {
            out += '.' + digits.substr(1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString string(const QString& value) {
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    const auto escapeUnit = [&](char16_t u) {
        out += QLatin1StringView("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += QLatin1Char(hex[(u >> shift) & 0xF]);
        }
    };
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = value.at(i).unicode();
        switch (u) {
        case u'"':
            out += QLatin1StringView("\\\"");
            continue;
        case u'\\':
            out += QLatin1StringView("\\\\");
            continue;
        case u'\b':
            out += QLatin1StringView("\\b");
            continue;
        case u'\f':
            out += QLatin1StringView("\\f");
            continue;
        case u'\n':
            out += QLatin1StringView("\\n");
            continue;
        case u'\r':
            out += QLatin1StringView("\\r");
            continue;
        case u'\t':
            out += QLatin1StringView("\\t");
            continue;
        default:
            break;
        }
        if (u < 0x20) {
            escapeUnit(u);
        } else if (QChar::isHighSurrogate(u)) {
            if (i + 1 < size && value.at(i + 1).isLowSurrogate()) {
                out += value.at(i);
                out += value.at(++i);
            } else {
                escapeUnit(u);
            }
        } else if (QChar::isLowSurrogate(u)) {
            escapeUnit(u); // a low surrogate reached here has no high one before it
        } else {
            out += QChar(u);
        }
    }
    out += u'"';
    return out;
}

namespace {

void appendText(QString& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? QLatin1StringView("true") : QLatin1StringView("false");
        return;
    case QJsonValue::Double:
        out += number(value.toDouble());
        return;
    case QJsonValue::String:
        out += string(value.toString());
        return;
    case QJsonValue::Array: {
        out += u'[';
        bool first = true;
        for (const QJsonValue& v : value.toArray()) {
            if (!first) {
                out += u',';
            }
            first = false;
            appendText(out, v);
        }
        out += u']';
        return;
    }
    case QJsonValue::Object: {
        out += u'{';
        const QJsonObject o = value.toObject();
        bool first = true;
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (!first) {
                out += u',';
            }
            first = false;
            out += string(it.key());
            out += u':';
            appendText(out, it.value());
        }
        out += u'}';
        return;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    out += QLatin1StringView("null");
}

// A cursor over text that QJsonDocument has already accepted as one object, so the
// scanner only has to find where members start and end, not check the grammar.
struct Scanner {
    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : s[i].unicode(); }
    void skipSpace() {
        while (!atEnd() &&
               (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
            ++i;
    }
    bool skipString() {
        ++i; // opening quote
        while (!atEnd()) {
            const char16_t c = s[i++].unicode();
            if (c == u'\\') {
                ++i;
            } else if (c == u'"') {
                return true;
            }
        }
        return false;
    }
    bool skipValue() {
        if (peek() == u'"') {
            return skipString();
        }
        if (peek() == u'{' || peek() == u'[') {
            int depth = 0;
            while (!atEnd()) {
                const char16_t c = peek();
                if (c == u'"') {
                    if (!skipString()) {
                        return false;
                    }
                    continue;
                }
                ++i;
                if (c == u'{' || c == u'[') {
                    ++depth;
                } else if ((c == u'}' || c == u']') && --depth == 0) {
                    return true;
                }
            }
            return false;
        }
        // number, true, false or null
        const qsizetype start = i;
        while (!atEnd() && peek() != u',' && peek() != u'}' && peek() != u']' && peek() != u' ' &&
               peek() != u'\t' && peek() != u'\n' && peek() != u'\r')
            ++i;
        return i > start;
    }
};

} // namespace

QString objectText(const Members& members) {
    QString out;
    out += u'{';
    bool first = true;
    for (const auto& [name, value] : members) {
        if (!first) {
            out += u',';
        }
        first = false;
        out += string(name);
        out += u':';
        appendText(out, value);
    }
    out += u'}';
    return out;
}

std::optional<QJsonValue> parseValue(QStringView text) {
    // QJsonDocument takes only an array or an object at the top; inside an array any value
    // may stand, and one that is not a whole value leaves more or fewer than one element.
    QJsonParseError error;
    const QString wrapped = u'[' + text + u']';
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().at(0);
}

std::optional<Members> readObject(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    Members members;
    Scanner sc{text};
    sc.skipSpace();
    if (sc.peek() != u'{') {
        return std::nullopt;
    }
    ++sc.i;
    sc.skipSpace();
    if (sc.peek() == u'}') {
        return members;
    }
    while (true) {
        sc.skipSpace();
        const qsizetype nameStart = sc.i;
        if (sc.peek() != u'"' || !sc.skipString()) {
            return std::nullopt;
        }
        const auto name = parseValue(QStringView(text).sliced(nameStart, sc.i - nameStart));
        sc.skipSpace();
        if (!name || !name->isString() || sc.peek() != u':') {
            return std::nullopt;
        }
        ++sc.i;
        sc.skipSpace();
        const qsizetype valueStart = sc.i;
        if (!sc.skipValue()) {
            return std::nullopt;
        }
        const auto value = parseValue(QStringView(text).sliced(valueStart, sc.i - valueStart));
        if (!value) {
            return std::nullopt;
        }
        const QString key = name->toString();
        const auto it = std::find_if(members.begin(), members.end(),
                                     [&](const auto& m) { return m.first == key; });
        if (it != members.end()) {
            it->second = *value;
        } else {
            members.emplace_back(key, *value);
        }
        sc.skipSpace();
        if (sc.peek() == u',') {
            ++sc.i;
            continue;
        }
        return sc.peek() == u'}' ? std::optional<Members>(std::move(members)) : std::nullopt;
    }
}

} // namespace lumatap::settings::json
