#include "app/application.h"
#include "app/singleinstance.h"
#include "app/tray.h"

#include <QApplication>
#include <QIcon>

#if defined(LUMATAP_TEST_HOOKS)
#include "app/testcontrol.h"
#endif

using namespace std::chrono_literals;

namespace {
const QString kIdentifier = QStringLiteral("com.lumatap.app.windows");
} // namespace

int main(int argc, char** argv) {
#if defined(Q_OS_LINUX)
    // Key capture and the band speak X11; in a Wayland session they run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
#endif
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumatap"));
    QApplication::setApplicationVersion(QStringLiteral("1.1.1"));
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/lumatap-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);

    lumatap::app::SingleInstance instance(kIdentifier);
    if (instance.claim() == lumatap::app::SingleInstance::Role::Secondary) {
        instance.handOver(10s);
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

    app.start();

#if defined(LUMATAP_TEST_HOOKS)
    if (control && app.tray() != nullptr) {
        control->watchTray(*app.tray());
    }
#endif
    return QApplication::exec();
}
