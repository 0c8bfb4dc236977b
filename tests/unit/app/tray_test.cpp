#include "app/tray.h"

#include "panel/interfacefont.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using lumatap::app::Tray;

TEST(Tray, MenuItemsTextsAndHandlers) {
    std::vector<std::string> calls;
    Tray tray(QIcon(), {.openSettings = [&] { calls.push_back("open"); },
                        .togglePause = [&] { calls.push_back("pause"); },
                        .startsAtLogin = [] { return false; },
                        .setStartAtLogin = [&](bool) { calls.push_back("autostart"); },
                        .quit = [&] { calls.push_back("quit"); }});
    const auto actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    const char* ids[] = {"open", "pause", "autostart", "quit"};
    const QString texts[] = {QStringLiteral("打开设置"), QStringLiteral("暂停"),
                             QStringLiteral("登录时启动"), QStringLiteral("退出")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(ids[i]));
        EXPECT_EQ(actions[i]->text(), texts[i]);
        EXPECT_EQ(actions[i]->isCheckable(), i == 2);
        EXPECT_FALSE(actions[i]->isChecked());
        EXPECT_TRUE(actions[i]->isEnabled());
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
        actions[i]->trigger();
    }
    tray.activateItem(QStringLiteral("Open")); // ids are exact
    tray.activateItem(QStringLiteral("other"));
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "pause", "autostart", "quit"}));
    EXPECT_EQ(tray.icon()->toolTip(), QStringLiteral("Lumatap"));
    EXPECT_EQ(tray.icon()->objectName(), QStringLiteral("main"));

    tray.setPaused(true);
    EXPECT_EQ(actions[1]->text(), QStringLiteral("恢复"));
    // The menu draws from the interface font, which holds every text it shows.
    EXPECT_EQ(tray.menu()->font().families().value(0),
              QString(lumatap::panel::INTERFACE_FONT_FAMILY));
    QString shown;
    for (const QAction* action : actions) {
        shown += action->text();
    }
    for (const QString& text : texts) {
        shown += text;
    }
    EXPECT_EQ(lumatap::panel::missingFromInterfaceFont(shown).toStdString(), "");
    tray.setPaused(false);
    EXPECT_EQ(actions[1]->text(), QStringLiteral("暂停"));
}

TEST(Tray, StartAtLoginMarkFollowsTheStateNotTheClick) {
    bool state = true; // as if the entry existed before the program started
    bool writable = true;
    std::vector<bool> requests;
    Tray tray(QIcon(), {.openSettings = {},
                        .togglePause = {},
                        .startsAtLogin = [&] { return state; },
                        .setStartAtLogin =
                            [&](bool on) {
                                requests.push_back(on);
                                if (writable) {
                                    state = on;
                                }
                            },
                        .quit = {}});
    QAction* item = tray.menu()->actions().at(2);
    EXPECT_TRUE(item->isChecked());

    item->trigger(); // user unchecks
    EXPECT_FALSE(item->isChecked());
    item->trigger(); // and checks again
    EXPECT_TRUE(item->isChecked());

    writable = false; // the entry cannot be removed: the mark stays on
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(requests, (std::vector<bool>{false, true, false}));

    state = false; // changed by another program: seen when the menu opens
    Q_EMIT tray.menu()->aboutToShow();
    EXPECT_FALSE(item->isChecked());
}
