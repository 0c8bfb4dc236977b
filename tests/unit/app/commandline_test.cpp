#include "app/commandline.h"

#include <gtest/gtest.h>

using lumatap::app::CommandLine;
using lumatap::app::parseCommandLine;

TEST(CommandLine, OptionsQtOptionsAndMisuse) {
    using A = CommandLine::Action;
    const struct {
        QStringList args;
        A action;
        bool background;
    } cases[] = {
        {{}, A::Run, false},
        {{"--background"}, A::Run, true},
        {{"-h"}, A::Help, false},
        {{"--help"}, A::Help, false},
        {{"-v"}, A::Version, false},
        {{"--version"}, A::Version, false},
        {{"--background", "--version"}, A::Version, false},
        {{"--help", "--bogus"}, A::Help, false},
        // A second launch's other arguments are handed over unread.
        {{"file.txt", "-"}, A::Run, false},
        {{"--", "--bogus"}, A::Run, false},
        // Qt's own options, with their values.
        {{"-platform", "xcb", "--background"}, A::Run, true},
        {{"--style", "--help"}, A::Run, false}, // "--help" is the style's name here
        {{"-style=fusion", "-reverse", "--reverse"}, A::Run, false},
        {{"--bogus"}, A::Misuse, false},
        {{"-x"}, A::Misuse, false},
        {{"--HELP"}, A::Misuse, false},
        {{"--background=yes"}, A::Misuse, false},
        {{"-reverse=1"}, A::Misuse, false},
        {{"-platform"}, A::Misuse, false},
        {{"file.txt", "--bogus"}, A::Misuse, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << c.args.join(u' ').toStdString();
        EXPECT_EQ(line.background, c.background) << c.args.join(u' ').toStdString();
        EXPECT_EQ(line.error.isEmpty(), c.action != A::Misuse) << c.args.join(u' ').toStdString();
    }
    EXPECT_TRUE(parseCommandLine({"--bogus"}).error.contains(u"--bogus"));
}
