#pragma once

#include <QString>
#include <QStringList>

namespace lumatap::app {

// The program's few options, read before anything else starts (no display, no running
// instance is touched):
//   -h, --help      usage on stdout, exit 0
//   -v, --version   "Lumatap <version>" on stdout, exit 0
//   --background    start without opening the settings window (the login start)
// Qt's own options (-platform NAME, -style NAME, -reverse, ...) pass through to Qt.
// Other arguments are ignored, as a second launch hands its arguments over unread;
// after "--" nothing is read as an option. Any other option is a misuse: a message and
// the usage on stderr, exit 2.
struct CommandLine {
    enum class Action { Run, Help, Version, Misuse };
    Action action = Action::Run;
    bool background = false;
    QString error; // Misuse: what was wrong, one line
};

// `arguments` without the program name.
CommandLine parseCommandLine(const QStringList& arguments);

QString applicationVersion();
QString usageText();
QString versionText();

} // namespace lumatap::app
