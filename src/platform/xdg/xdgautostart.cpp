#include "platform/xdg/xdgautostart.h"

#include "settings/sharedstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace lumatap::platform::xdg {

namespace {

// The menu entry compiled into the program; the autostart entry is derived from it so
// that names, comments and icon never drift apart.
const QString kMenuEntry = QStringLiteral(":/desktop/lumatap.desktop");
const QString kMainGroup = QStringLiteral("[Desktop Entry]");
const QString kBackground = QStringLiteral("--background");

// The escapes of a desktop entry's string values.
QString escapeString(const QString& value) {
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeString(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        default:
            out += value[i];
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group, or nothing when the file cannot be read.
std::optional<QMap<QString, QString>> readMainGroup(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QMap<QString, QString> keys;
    bool inMain = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inMain = line == kMainGroup;
        } else if (inMain && !line.startsWith(u'#') && line.contains(u'=')) {
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
        }
    }
    return keys;
}

// Whether a session manager would start this entry at login.
bool launchesAtLogin(const QMap<QString, QString>& entry) {
    if (entry.value(QStringLiteral("Hidden")) == u"true" ||
        entry.value(QStringLiteral("X-GNOME-Autostart-enabled")) == u"false") {
        return false;
    }
    const QString tryExec = unescapeString(entry.value(QStringLiteral("TryExec")));
    if (tryExec.isEmpty()) {
        return true;
    }
    if (QDir::isAbsolutePath(tryExec)) {
        const QFileInfo info(tryExec);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(tryExec).isEmpty();
}

bool writeFile(const QString& path, const QByteArray& text) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return false;
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace

QString execArgument(const QString& argument) {
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    if (argument.isEmpty() || std::any_of(argument.begin(), argument.end(),
                                          [](QChar c) { return kReserved.contains(c); })) {
        quoted.clear();
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                quoted += u'\\';
            }
            quoted += c;
        }
        quoted = u'"' + quoted + u'"';
    }
    // Field codes are expanded, and string escapes undone, before the quotes are read.
    return escapeString(quoted.replace(u'%', QStringLiteral("%%")));
}

XdgAutostart::XdgAutostart(QString configHome, QStringList configDirs, QString program)
    : configHome_(std::move(configHome))
    , configDirs_(std::move(configDirs))
    , program_(std::move(program)) {}

XdgAutostart XdgAutostart::forCurrentUser() {
    QStringList dirs;
    for (const QString& dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':')) {
        if (QDir::isAbsolutePath(dir)) {
            dirs << dir;
        }
    }
    if (dirs.isEmpty()) {
        dirs << QStringLiteral("/etc/xdg");
    }
    return XdgAutostart(settings::userConfigHome(), dirs, QCoreApplication::applicationFilePath());
}

QString XdgAutostart::entryPath() const {
    return configHome_ + QStringLiteral("/autostart/") + QLatin1String(kEntryName);
}

bool XdgAutostart::enabled() const {
    // The first entry found decides, the user's before the administrator's.
    if (QFileInfo::exists(entryPath())) {
        const auto entry = readMainGroup(entryPath());
        return entry && launchesAtLogin(*entry);
    }
    for (const QString& dir : configDirs_) {
        const QString path = dir + QStringLiteral("/autostart/") + QLatin1String(kEntryName);
        if (QFileInfo::exists(path)) {
            const auto entry = readMainGroup(path);
            return entry && launchesAtLogin(*entry);
        }
    }
    return false;
}

bool XdgAutostart::setEnabled(bool on) {
    if (on) {
        writeFile(entryPath(), entryText(program_));
        return enabled();
    }
    if (QFileInfo::exists(entryPath()) && !QFile::remove(entryPath())) {
        return false;
    }
    if (enabled()) {
        // An administrator's entry still applies: the user's own hides it.
        writeFile(entryPath(), (kMainGroup + QStringLiteral("\nType=Application\nName=Lumatap\n"
                                                            "Hidden=true\n"))
                                   .toUtf8());
    }
    return !enabled();
}

QByteArray XdgAutostart::entryText(const QString& program) {
    QFile file(kMenuEntry);
    file.open(QIODevice::ReadOnly);
    QStringList lines;
    bool inMain = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.startsWith(u'[')) {
            inMain = line == kMainGroup;
        } else if (inMain && line.startsWith(QStringLiteral("Exec="))) {
            line = QStringLiteral("Exec=") + execArgument(program) + u' ' + kBackground;
        } else if (inMain && line.startsWith(QStringLiteral("TryExec="))) {
            line = QStringLiteral("TryExec=") + escapeString(program);
        }
        lines << line;
    }
    return lines.join(u'\n').toUtf8();
}

} // namespace lumatap::platform::xdg
