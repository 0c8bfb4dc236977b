#include "app/tray.h"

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
                        .quit = [&] { calls.push_back("quit"); }});
    const auto actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    const char* ids[] = {"open", "pause", "quit"};
    const QString texts[] = {QStringLiteral("打开设置"), QStringLiteral("暂停"),
                             QStringLiteral("退出")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(ids[i]));
        EXPECT_EQ(actions[i]->text(), texts[i]);
        EXPECT_FALSE(actions[i]->isCheckable());
        EXPECT_TRUE(actions[i]->isEnabled());
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
        actions[i]->trigger();
    }
    tray.activateItem(QStringLiteral("Open")); // ids are exact
    tray.activateItem(QStringLiteral("other"));
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "pause", "quit"}));
    EXPECT_EQ(tray.icon()->toolTip(), QStringLiteral("Lumatap"));
    EXPECT_EQ(tray.icon()->objectName(), QStringLiteral("main"));

    tray.setPaused(true);
    EXPECT_EQ(actions[1]->text(), QStringLiteral("恢复"));
    tray.setPaused(false);
    EXPECT_EQ(actions[1]->text(), QStringLiteral("暂停"));
}
