#pragma once

#include "platform/loginstart.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumatap::platform::xdg {

// Start at login through an XDG autostart entry, `autostart/lumatap.desktop`.
//
// The user's entry in `configHome` wins over a same-named one in any of `configDirs`
// (an administrator's /etc/xdg). Switched on, the user's entry starts `program` in the
// background; switched off, the user's entry is removed, or, while an administrator's
// entry would still start the program, replaced by one that hides it. Desktops switch
// an entry off without deleting it (Hidden=true, X-GNOME-Autostart-enabled=false), and an
// entry whose TryExec program is missing is skipped at login: enabled() reads all three.
// Everything reads and writes the files at the time of the call; nothing is cached, so
// changes made by other programs are seen at once.
class XdgAutostart final : public LoginStart {
public:
    static constexpr const char* kEntryName = "lumatap.desktop";

    XdgAutostart(QString configHome, QStringList configDirs, QString program);

    // For this user ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS) and the running program.
    static XdgAutostart forCurrentUser();

    QString entryPath() const;

    // Whether the desktop starts the program at the next login.
    bool enabled() const override;

    // Writes or removes the user's entry; false when the files could not be changed
    // (enabled() then still tells the truth).
    bool setEnabled(bool on) override;

    // The user's entry for `program`: the menu entry with Exec and TryExec pointing to it.
    static QByteArray entryText(const QString& program);

private:
    QString configHome_;
    QStringList configDirs_;
    QString program_;
};

// One argument of a desktop entry's Exec key, quoted and escaped so that a launcher
// passes it on unchanged (spaces, quotes, `$`, `%`, backslashes, newlines included).
QString execArgument(const QString& argument);

} // namespace lumatap::platform::xdg
