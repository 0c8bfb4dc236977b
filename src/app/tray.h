#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace lumatap::app {

// The tray icon `main` and its menu: `open` "打开设置", `pause` "暂停"/"恢复",
// `autostart` "登录时启动" (checkable), `quit` "退出". A release of the left button on the
// icon opens the settings; the menu opens on the right button only. The autostart check
// mark is read again whenever the menu opens, so it follows changes made elsewhere.
class Tray : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> togglePause;
        std::function<bool()> startsAtLogin;
        std::function<void(bool)> setStartAtLogin;
        std::function<void()> quit;
    };

    Tray(const QIcon& icon, Actions actions, QObject* parent = nullptr);
    ~Tray() override;

    void show();

    // Menu item handler by id; unknown ids do nothing.
    void activateItem(const QString& id);

    // Follows the pause state: "恢复" while paused, "暂停" while running.
    void setPaused(bool paused);

    // Sets the autostart check mark from startsAtLogin().
    void refreshStartAtLogin();

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hookIconWidget();

    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QObject* iconWidget_ = nullptr; // X11 embedded icon, where left releases are seen
};

} // namespace lumatap::app
