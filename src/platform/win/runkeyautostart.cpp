#include "platform/win/runkeyautostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <optional>
#include <vector>

namespace lumatap::platform::win {

namespace {

const wchar_t* wide(const QString& s) {
    return reinterpret_cast<const wchar_t*>(s.utf16());
}

// A value of the user's key; nothing when it is missing or of another type. `types`: the
// RRF_RT_ flags accepted; RRF_RT_REG_SZ takes REG_EXPAND_SZ too, its %VARIABLES% expanded.
std::optional<std::vector<BYTE>> readValue(const QString& key, DWORD types) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, wide(key), RunKeyAutostart::kValueName, types, nullptr,
                         nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::vector<BYTE> data(size);
        const LSTATUS status =
            RegGetValueW(HKEY_CURRENT_USER, wide(key), RunKeyAutostart::kValueName, types, nullptr,
                         data.data(), &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            return data;
        }
        if (status != ERROR_MORE_DATA) {
            return std::nullopt;
        }
        // Grew in between: ask again.
    }
    return std::nullopt;
}

bool removeValue(const QString& key) {
    const LSTATUS status =
        RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key), RunKeyAutostart::kValueName);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

} // namespace

RunKeyAutostart::RunKeyAutostart(QString runKey, QString approvedKey, QString program)
    : runKey_(std::move(runKey))
    , approvedKey_(std::move(approvedKey))
    , program_(QDir::toNativeSeparators(std::move(program))) {}

RunKeyAutostart RunKeyAutostart::forCurrentUser() {
    return RunKeyAutostart(QString::fromWCharArray(kRunKey), QString::fromWCharArray(kApprovedKey),
                           QCoreApplication::applicationFilePath());
}

QString RunKeyAutostart::command(const QString& program) {
    // A Windows path holds no quotation mark, so quoting it is all it takes.
    return u'"' + QDir::toNativeSeparators(program) + QStringLiteral("\" --background");
}

QString RunKeyAutostart::programOf(const QString& command) {
    const QString trimmed = command.trimmed();
    if (trimmed.startsWith(u'"')) {
        const qsizetype close = trimmed.indexOf(u'"', 1);
        return close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
    }
    const qsizetype space = trimmed.indexOf(u' ');
    return space < 0 ? trimmed : trimmed.left(space);
}

bool RunKeyAutostart::enabled() const {
    const auto value = readValue(runKey_, RRF_RT_REG_SZ);
    if (!value || value->size() < sizeof(wchar_t)) {
        return false;
    }
    const QString text =
        QString::fromWCharArray(reinterpret_cast<const wchar_t*>(value->data()),
                                static_cast<qsizetype>(value->size() / sizeof(wchar_t)))
            .section(QChar(u'\0'), 0, 0);
    if (!QFileInfo(programOf(text)).isFile()) {
        return false;
    }
    const auto mark = readValue(approvedKey_, RRF_RT_REG_BINARY);
    return !mark || mark->empty() || ((*mark)[0] & 1) == 0;
}

bool RunKeyAutostart::setEnabled(bool on) {
    if (on) {
        const QString value = command(program_);
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        if (RegSetKeyValueW(HKEY_CURRENT_USER, wide(runKey_), kValueName, REG_SZ, wide(value),
                            bytes) != ERROR_SUCCESS) {
            return false;
        }
        removeValue(approvedKey_);
        return enabled();
    }
    const bool removed = removeValue(runKey_);
    removeValue(approvedKey_);
    return removed && !enabled();
}

} // namespace lumatap::platform::win
