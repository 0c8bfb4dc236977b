#include "app/tray.h"

#include "panel/interfacefont.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

namespace lumatap::app {

namespace {
const QString kPauseText = QStringLiteral("暂停");
const QString kResumeText = QStringLiteral("恢复");
} // namespace

Tray::Tray(const QIcon& icon, Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions))
    , menu_(std::make_unique<QMenu>()) {
    const std::pair<const char*, QString> items[] = {
        {"open", QStringLiteral("打开设置")},
        {"pause", kPauseText},
        {"autostart", QStringLiteral("登录时启动")},
        {"quit", QStringLiteral("退出")},
    };
    // The menu's texts are in the interface font; the size stays the desktop's.
    QFont font = menu_->font();
    font.setFamilies({QString(panel::INTERFACE_FONT_FAMILY), font.family()});
    menu_->setFont(font);
    for (const auto& [id, text] : items) {
        QAction* action = menu_->addAction(text);
        action->setObjectName(QString::fromLatin1(id));
        connect(action, &QAction::triggered, this,
                [this, name = action->objectName()] { activateItem(name); });
    }
    if (QAction* item = menu_->findChild<QAction*>(QStringLiteral("autostart"))) {
        item->setCheckable(true);
    }
    refreshStartAtLogin();
    connect(menu_.get(), &QMenu::aboutToShow, this, &Tray::refreshStartAtLogin);

    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setObjectName(QStringLiteral("main"));
    icon_->setToolTip(QStringLiteral("Lumatap"));
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Where the icon is an embedded X11 window, Qt reports a left press as
                // Trigger; the release is caught by the event filter instead.
                if (reason != QSystemTrayIcon::Trigger || iconWidget_ != nullptr) {
                    return;
                }
                // The embedded icon may have appeared after show() (a tray host started
                // later): from now on its releases are caught there, this press included.
                hookIconWidget();
                if (iconWidget_ == nullptr && actions_.openSettings) {
                    actions_.openSettings();
                }
            });
}

Tray::~Tray() = default;

void Tray::show() {
    icon_->show();
    hookIconWidget();
}

void Tray::hookIconWidget() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0) {
            iconWidget_ = w;
            w->installEventFilter(this);
            connect(w, &QObject::destroyed, this, [this] { iconWidget_ = nullptr; });
            return;
        }
    }
}

bool Tray::eventFilter(QObject* watched, QEvent* event) {
    if (watched == iconWidget_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && actions_.openSettings) {
            actions_.openSettings();
        }
    }
    return QObject::eventFilter(watched, event);
}

void Tray::activateItem(const QString& id) {
    if (id == u"open" && actions_.openSettings) {
        actions_.openSettings();
    } else if (id == u"pause" && actions_.togglePause) {
        actions_.togglePause();
    } else if (id == u"autostart") {
        if (actions_.setStartAtLogin) {
            actions_.setStartAtLogin(!(actions_.startsAtLogin && actions_.startsAtLogin()));
        }
        // QAction toggled its mark already; the file has the last word.
        refreshStartAtLogin();
    } else if (id == u"quit" && actions_.quit) {
        actions_.quit();
    }
}

void Tray::setPaused(bool paused) {
    if (QAction* item = menu_->findChild<QAction*>(QStringLiteral("pause"))) {
        item->setText(paused ? kResumeText : kPauseText);
    }
}

void Tray::refreshStartAtLogin() {
    if (QAction* item = menu_->findChild<QAction*>(QStringLiteral("autostart"))) {
        item->setChecked(actions_.startsAtLogin && actions_.startsAtLogin());
    }
}

} // namespace lumatap::app
