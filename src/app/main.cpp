#include "app/application.h"
#include "app/commandline.h"
#include "app/console.h"
#include "app/singleinstance.h"
#include "app/tray.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

#if defined(LUMATAP_TEST_HOOKS)
#include "app/testcontrol.h"
#endif

using namespace std::chrono_literals;

namespace {
const QString kIdentifier = QStringLiteral("com.lumatap.app.windows");
} // namespace

int main(int argc, char** argv) {
    // Options first: --help and --version work without a display and never reach a
    // running instance.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const auto command = lumatap::app::parseCommandLine(arguments);
    using lumatap::app::print;
    using lumatap::app::Stream;
    switch (command.action) {
    case lumatap::app::CommandLine::Action::Help:
        print(Stream::Out, lumatap::app::usageText());
        return 0;
    case lumatap::app::CommandLine::Action::Version:
        print(Stream::Out, lumatap::app::versionText());
        return 0;
    case lumatap::app::CommandLine::Action::Misuse:
        print(Stream::Err,
              QStringLiteral("lumatap：") + command.error + u"\n\n" + lumatap::app::usageText());
        return 2;
    case lumatap::app::CommandLine::Action::Run:
        break;
    }

#if defined(Q_OS_LINUX)
    // The windows speak X11; in a Wayland session they run through XWayland, without which
    // the band could be neither placed nor kept above other windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            std::fputs("lumatap：这个 Wayland 会话没有 XWayland（DISPLAY 未设置），"
                       "而 Lumatap 的窗口要通过它显示。\n",
                       stderr);
            return 1;
        }
    }
#endif
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumatap"));
    QApplication::setApplicationVersion(lumatap::app::applicationVersion());
    QApplication::setQuitOnLastWindowClosed(false);
    // Every size is decoded and kept for the life of the program; launchers and docks take
    // the 256-pixel icon from the installed theme, so it is not held here too.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/icons/lumatap-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);

    lumatap::app::SingleInstance instance(kIdentifier);
    if (instance.claim() == lumatap::app::SingleInstance::Role::Secondary) {
        // A start at login finds the program already running: nothing to show.
        if (!command.background) {
            instance.handOver(10s);
        }
        return 0;
    }

    lumatap::app::Application app;
    QObject::connect(&instance, &lumatap::app::SingleInstance::activationRequested, &app,
                     &lumatap::app::Application::showSettingsWindow);

#if defined(LUMATAP_TEST_HOOKS)
    std::unique_ptr<lumatap::app::TestControl> control;
    if (const QString path = qEnvironmentVariable("LUMATAP_TEST_CONTROL"); !path.isEmpty()) {
        control = std::make_unique<lumatap::app::TestControl>(path, app.bridge());
    }
#endif

    app.start({.showSettings = !command.background});

#if defined(LUMATAP_TEST_HOOKS)
    if (control && app.tray() != nullptr) {
        control->watchTray(*app.tray());
    }
#endif
    return QApplication::exec();
}
