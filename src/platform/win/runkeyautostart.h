#pragma once

#include "platform/loginstart.h"

#include <QString>

namespace lumatap::platform::win {

// Start at login through the user's Run key: the value "Lumatap" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run holding
// `"<program>" --background`. Task Manager's Startup page switches such an entry off
// without removing it, with a mark under ...\Explorer\StartupApproved\Run (a binary value
// of the same name whose first byte is odd); an entry whose program is gone starts
// nothing. enabled() reads all three; switching on writes the value for this program and
// clears the mark, switching off removes both. No administrator's key is read or written.
class RunKeyAutostart final : public LoginStart {
public:
    static constexpr const wchar_t* kValueName = L"Lumatap";
    static constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const wchar_t* kApprovedKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

    // `runKey` and `approvedKey`: paths below HKEY_CURRENT_USER. `program`: the program's
    // full path.
    RunKeyAutostart(QString runKey, QString approvedKey, QString program);

    // The user's keys and the running program.
    static RunKeyAutostart forCurrentUser();

    bool enabled() const override;
    bool setEnabled(bool on) override;

    // The Run value that starts `program` in the background.
    static QString command(const QString& program);
    // The program a Run value starts: its first argument, quoted or not.
    static QString programOf(const QString& command);

private:
    QString runKey_;
    QString approvedKey_;
    QString program_;
};

} // namespace lumatap::platform::win
