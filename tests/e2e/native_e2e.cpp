// The real program on a private X desktop, checked the way a user would see it.
#include "desktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>

using namespace e2e;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

Desktop* sharedDesktop() {
    return DesktopEnvironment::desktop();
}

class NativeE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sharedDesktop(), nullptr);
        program_ = std::make_unique<Program>(*sharedDesktop(), runtime_.path(), config_.path());
        configure(*program_);
        std::string error;
        ASSERT_TRUE(program_->start(error)) << error;
        ASSERT_TRUE(waitUntil([this] { return band() && settings() && trayIcon(); }, 10s))
            << "windows did not appear";
        program_->collect(300ms); // settle: nothing typed yet
    }

    void TearDown() override { program_.reset(); } // quits it

    virtual void configure(Program&) {}

    Desktop& desktop() { return *sharedDesktop(); }
    Program& program() { return *program_; }

    // The program's windows: the band spans the screen, the settings window is 440 wide,
    // the tray icon is a small window inside the tray host.
    std::optional<Desktop::Window> find(const std::function<bool(const Desktop::Window&)>& pred) {
        for (const auto& w : desktop().windows("Lumatap")) {
            if (w.viewable && pred(w)) {
                return w;
            }
        }
        return std::nullopt;
    }
    std::optional<Desktop::Window> band() {
        return find([](const auto& w) { return w.width == Desktop::kWidth; });
    }
    std::optional<Desktop::Window> settings() {
        return find([](const auto& w) { return w.width == 440 && w.height == 640; });
    }
    std::optional<Desktop::Window> trayIcon() {
        return find([](const auto& w) { return w.width <= 64 && w.height <= 64 && w.width > 4; });
    }

    // Where the start-up placement puts the band: the top 120 rows, full width.
    static void expectTopStrip(const std::optional<Desktop::Window>& b) {
        ASSERT_TRUE(b);
        EXPECT_EQ(b->x, 0);
        EXPECT_EQ(b->y, 0);
        EXPECT_EQ(b->width, 1920u);
        EXPECT_EQ(b->height, 120u);
    }

    void rightClickTray() {
        const auto icon = trayIcon();
        ASSERT_TRUE(icon);
        desktop().click(icon->x + static_cast<int>(icon->width) / 2,
                        icon->y + static_cast<int>(icon->height) / 2, 3);
    }

    std::optional<QJsonObject> waitForMenu() {
        return program().waitFor(
            [](const QJsonObject& m) { return m.contains(QStringLiteral("menu")); }, 5s);
    }

    static QStringList menuTexts(const QJsonObject& m,
                                 const QString& key = QStringLiteral("menu")) {
        QStringList texts;
        for (const auto& v : m.value(key).toArray()) {
            texts << v.toString();
        }
        return texts;
    }

    // Opens the tray menu and activates its item `index` (from 0) with the keyboard.
    void chooseTrayItem(int index) {
        rightClickTray();
        ASSERT_TRUE(waitForMenu()) << "no menu on right click";
        for (int i = 0; i <= index; ++i) {
            desktop().tap(keycode::Down);
        }
        desktop().tap(keycode::Return);
    }

    QTemporaryDir runtime_;
    QTemporaryDir config_;
    std::unique_ptr<Program> program_;
};

} // namespace

TEST_F(NativeE2E, KeysReachTheBusOncePerPress) {
    desktop().tap(keycode::A);
    EXPECT_EQ(program().keys(700ms), std::vector<int>{65});

    // Held for a while: the X server repeats, the program does not.
    desktop().key(keycode::B, true);
    QThread::msleep(900);
    desktop().key(keycode::B, false);
    EXPECT_EQ(program().keys(500ms), std::vector<int>{66});

    // Left and right modifiers are separate keys; Delete has no position but still travels.
    for (unsigned k : {keycode::ShiftL, keycode::ShiftR, keycode::CtrlL, keycode::CtrlR,
                       keycode::AltL, keycode::AltR, keycode::Delete}) {
        desktop().tap(k);
    }
    EXPECT_EQ(program().keys(800ms), (std::vector<int>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x2E}));
}

TEST_F(NativeE2E, KeysTypedWhileAnotherProgramGrabsTheKeyboardStillCount) {
    {
        KeyboardGrab grab(desktop());
        ASSERT_TRUE(grab.active());
        desktop().tap(keycode::A);
        desktop().tap(keycode::B);
        EXPECT_EQ(program().keys(700ms), (std::vector<int>{65, 66}));
    }
    desktop().tap(keycode::A);
    EXPECT_EQ(program().keys(500ms), std::vector<int>{65});
}

TEST_F(NativeE2E, AltTabTabTabUnderTheWindowManagerGivesFourKeys) {
    // Something to switch to, so the window manager's switcher runs and grabs the keyboard.
    ClientWindow other(desktop(), 100, 300, 300, 200);
    ASSERT_TRUE(other.show());
    program().collect(200ms);
    desktop().key(keycode::AltL, true);
    QThread::msleep(50);
    for (int i = 0; i < 3; ++i) {
        desktop().tap(keycode::Tab);
        QThread::msleep(100);
    }
    desktop().key(keycode::AltL, false);
    EXPECT_EQ(program().keys(700ms), (std::vector<int>{0xA4, 0x09, 0x09, 0x09}));
    desktop().tap(keycode::Tab);
    EXPECT_EQ(program().keys(500ms), std::vector<int>{0x09});
}

TEST_F(NativeE2E, PauseSilencesKeysAndAPressSpanningResumeStaysSilent) {
    ASSERT_EQ(program().invoke(QStringLiteral("set_paused"), {{QStringLiteral("paused"), true}}),
              QJsonValue::Null);
    ASSERT_TRUE(program().waitFor(
        [](const QJsonObject& m) {
            return m.value(QStringLiteral("event")) == QStringLiteral("paused") &&
                   m.value(QStringLiteral("payload")) == true;
        },
        2s));
    EXPECT_EQ(program().invoke(QStringLiteral("get_paused")), QJsonValue(true));
    desktop().tap(keycode::A);
    desktop().key(keycode::B, true); // released only after resuming
    EXPECT_TRUE(program().keys(600ms).empty());

    program().invoke(QStringLiteral("set_paused"), {{QStringLiteral("paused"), false}});
    desktop().key(keycode::B, false);
    EXPECT_TRUE(program().keys(400ms).empty());
    desktop().tap(keycode::B);
    desktop().tap(keycode::A);
    EXPECT_EQ(program().keys(600ms), (std::vector<int>{66, 65}));
}

TEST_F(NativeE2E, BandIsAClickThroughTopStripKeptOutOfTheTaskbar) {
    const auto b = band();
    expectTopStrip(b);
    ASSERT_TRUE(b);
    // Not managed: no frame that could take clicks, no entry in taskbars or pagers.
    EXPECT_TRUE(desktop().overrideRedirect(b->id));
    const auto managed = desktop().managedWindows();
    EXPECT_EQ(std::find(managed.begin(), managed.end(), b->id), managed.end());
    EXPECT_NE(std::find(managed.begin(), managed.end(), settings()->id), managed.end());
    EXPECT_EQ(desktop().inputShapeRectangles(b->id), 0) << "the band must not take mouse input";
    EXPECT_FALSE(desktop().acceptsFocus(b->id));
    EXPECT_NE(desktop().activeWindow(), b->id);
}

TEST_F(NativeE2E, ClicksOnTheBandReachTheWindowBelowAndAltDragLeavesItInPlace) {
    // Another program's window reaching up under the band, placed by the window manager.
    ClientWindow below(desktop(), 200, 20, 600, 400);
    ASSERT_TRUE(below.show());
    const auto b = band();
    ASSERT_TRUE(b);
    EXPECT_TRUE(desktop().stackedAbove(b->id, below.id())) << "the band stays on top";
    const Desktop::Window w = below.geometry();
    const int x = w.x + 100;
    const int y = w.y + 20;
    ASSERT_LT(y, b->y + static_cast<int>(b->height)) << "the window must reach under the band";

    desktop().click(x, y, 1);
    EXPECT_TRUE(below.waitForButtonPress(2s)) << "the click stayed in the band";

    // Alt+drag on the band, where only the desktop lies below it.
    desktop().drag(1600, 60, 1500, 500, 1, keycode::AltL);
    QThread::msleep(300);
    const auto after = band();
    expectTopStrip(after);
    EXPECT_NE(desktop().activeWindow(), b->id);
}

TEST_F(NativeE2E, BottomSitsRightAboveTheTaskbarAndOtherStringsMeanTop) {
    ASSERT_EQ(program().invoke(QStringLiteral("set_position"),
                               {{QStringLiteral("position"), QStringLiteral("bottom")}}),
              QJsonValue::Null);
    EXPECT_TRUE(waitUntil(
        [this] {
            auto b = band();
            return b && b->y == 1080 - 40 - 120;
        },
        3s))
        << "band at y " << (band() ? band()->y : -1);
    EXPECT_EQ(band()->height, 120u);

    program().invoke(QStringLiteral("set_position"),
                     {{QStringLiteral("position"), QStringLiteral("Bottom")}});
    EXPECT_TRUE(waitUntil(
        [this] {
            auto b = band();
            return b && b->y == 0;
        },
        3s));
}

TEST_F(NativeE2E, TrayMenuOpensOnRightClickAndPauseItemFollowsTheState) {
    rightClickTray();
    auto menu = waitForMenu();
    ASSERT_TRUE(menu) << "no menu on right click";
    EXPECT_EQ(menuTexts(*menu),
              (QStringList{QStringLiteral("打开设置"), QStringLiteral("暂停"),
                           QStringLiteral("登录时启动"), QStringLiteral("退出")}));
    EXPECT_TRUE(menuTexts(*menu, QStringLiteral("checked")).isEmpty()) << "start at login is off";

    // Choose the second item with the keyboard, as a user may.
    desktop().tap(keycode::Down);
    desktop().tap(keycode::Down);
    desktop().tap(keycode::Return);
    ASSERT_TRUE(program().waitFor(
        [](const QJsonObject& m) {
            return m.value(QStringLiteral("event")) == QStringLiteral("paused") &&
                   m.value(QStringLiteral("payload")) == true;
        },
        3s));
    EXPECT_EQ(program().invoke(QStringLiteral("get_paused")), QJsonValue(true));

    QThread::msleep(300);
    rightClickTray();
    menu = waitForMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTexts(*menu).value(1), QStringLiteral("恢复"));
    desktop().tap(keycode::Escape);
}

TEST_F(NativeE2E, ClosingSettingsHidesItAndTrayLeftClickBringsItBack) {
    const auto s = settings();
    ASSERT_TRUE(s);
    desktop().requestClose(s->id);
    ASSERT_TRUE(waitUntil([this] { return !settings(); }, 3s)) << "settings window did not hide";
    EXPECT_TRUE(band()) << "the band stays";
    EXPECT_EQ(program().process().state(), QProcess::Running);

    const auto icon = trayIcon();
    ASSERT_TRUE(icon);
    desktop().click(icon->x + static_cast<int>(icon->width) / 2,
                    icon->y + static_cast<int>(icon->height) / 2, 1);
    EXPECT_TRUE(waitUntil([this] { return settings().has_value(); }, 3s))
        << "left click did not show it";
}

TEST_F(NativeE2E, SecondLaunchExitsAndBringsTheSettingsWindowBack) {
    const std::size_t windowsShown = desktop().windows("Lumatap").size(); // settings showing
    const auto shownAt = settings();
    desktop().requestClose(settings()->id);
    ASSERT_TRUE(waitUntil([this] { return !settings(); }, 3s));

    const auto started = Clock::now();
    auto second = program().launchAgain();
    ASSERT_TRUE(second->waitForFinished(10000)) << "second launch did not end within 10 s";
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([this] { return settings().has_value(); }, 3s));
    EXPECT_TRUE(waitUntil([this] { return desktop().activeWindow() == settings()->id; }, 3s))
        << "the settings window did not get the focus";
    EXPECT_EQ(desktop().windows("Lumatap").size(), windowsShown)
        << "the second launch left windows";
    EXPECT_EQ(settings()->x, shownAt->x) << "the settings window came back elsewhere";
    EXPECT_EQ(settings()->y, shownAt->y) << "the settings window came back elsewhere";
    EXPECT_EQ(program().process().state(), QProcess::Running);
}

TEST_F(NativeE2E, OptionsLeaveTheRunningInstanceAlone) {
    desktop().requestClose(settings()->id);
    ASSERT_TRUE(waitUntil([this] { return !settings(); }, 3s));
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{QStringLiteral("--version")}, 0},
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("--no-such-option")}, 2},
        {{QStringLiteral("--background")}, 0}, // a start at login while running
    };
    for (const auto& c : cases) {
        auto other = program().launchAgain(c.args);
        ASSERT_TRUE(other->waitForFinished(5000)) << c.args.join(u' ').toStdString();
        EXPECT_EQ(other->exitCode(), c.exitCode) << c.args.join(u' ').toStdString();
    }
    QThread::msleep(500);
    EXPECT_FALSE(settings()) << "the running instance was asked to show itself";
    EXPECT_EQ(program().process().state(), QProcess::Running);
}

TEST_F(NativeE2E, QuitEndsTheProgramWithStatusZero) {
    chooseTrayItem(3);
    ASSERT_TRUE(program().process().waitForFinished(5000));
    EXPECT_EQ(program().process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program().process().exitCode(), 0);
    EXPECT_TRUE(waitUntil([this] { return !trayIcon() && !band(); }, 3s));
}

TEST(NativeE2ERace, TwoSimultaneousLaunchesLeaveExactlyOne) {
    ASSERT_NE(sharedDesktop(), nullptr);
    QTemporaryDir runtime;
    QTemporaryDir config;
    Program first(*sharedDesktop(), runtime.path(), config.path());
    auto a = first.launchAgain();
    auto b = first.launchAgain();
    // QProcess notices an exit only while it is asked.
    const auto ended = [](QProcess& p) {
        return p.state() == QProcess::NotRunning || p.waitForFinished(50);
    };
    ASSERT_TRUE(waitUntil([&] { return ended(*a) || ended(*b); }, 10s))
        << "neither launch gave way";
    QThread::msleep(1000);
    const bool aEnded = ended(*a);
    const bool bEnded = ended(*b);
    EXPECT_NE(aEnded, bEnded) << "exactly one instance must keep running";
    QProcess& loser = aEnded ? *a : *b;
    QProcess& winner = aEnded ? *b : *a;
    EXPECT_EQ(loser.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(loser.exitCode(), 0);
    winner.terminate();
    winner.waitForFinished(5000);
}

// Each round: ten launches at once leave exactly one instance (the others hand over and
// exit with 0), its kill -9 leaves a stale lock and socket, and the next launch starts a new
// instance in its place, killed in turn so the next round's ten race over a stale lock.
// LUMATAP_INSTANCE_ROUNDS sets the rounds (default 3; the figures run takes 20).
TEST(NativeE2ERace, TenSimultaneousLaunchesLeaveExactlyOneAndAKilledOneIsReplaced) {
    ASSERT_NE(sharedDesktop(), nullptr);
    Desktop& desktop = *sharedDesktop();
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("LUMATAP_INSTANCE_ROUNDS", &ok);
    constexpr int kLaunches = 10;
    QTemporaryDir runtime;
    QTemporaryDir config;
    Program launcher(desktop, runtime.path(), config.path());
    const auto running = [](QProcess& p) {
        return p.state() != QProcess::NotRunning && !p.waitForFinished(20);
    };
    const auto bands = [&desktop] {
        int n = 0;
        for (const auto& w : desktop.windows("Lumatap")) {
            n += w.viewable && w.width == Desktop::kWidth ? 1 : 0;
        }
        return n;
    };
    int roundsWithOne = 0;
    int replacements = 0;
    for (int round = 0; round < (ok ? rounds : 3); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<QProcess>> launches;
        for (int i = 0; i < kLaunches; ++i) {
            launches.push_back(launcher.launchAgain());
        }
        const auto alive = [&] {
            return std::count_if(launches.begin(), launches.end(),
                                 [&](const auto& p) { return running(*p); });
        };
        ASSERT_TRUE(waitUntil([&] { return alive() <= 1; }, 30s))
            << alive() << " instances still running";
        ASSERT_TRUE(waitUntil([&] { return bands() == 1; }, 10s)) << bands() << " bands";
        QThread::msleep(500);
        ASSERT_EQ(alive(), 1) << "exactly one instance must keep running";
        QProcess* winner = nullptr;
        for (const auto& p : launches) {
            if (running(*p)) {
                winner = p.get();
            } else {
                EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(p->exitCode(), 0);
            }
        }
        EXPECT_EQ(bands(), 1);
        ++roundsWithOne;

        winner->kill();
        winner->waitForFinished(5000);
        ASSERT_TRUE(waitUntil([&] { return bands() == 0; }, 5s));
        auto next = launcher.launchAgain();
        ASSERT_TRUE(waitUntil([&] { return bands() == 1; }, 15s))
            << "no new instance after a kill -9";
        EXPECT_TRUE(running(*next));
        ++replacements;
        next->kill();
        next->waitForFinished(5000);
        ASSERT_TRUE(waitUntil([&] { return bands() == 0; }, 5s));
    }
    std::printf("single instance: %d rounds of %d simultaneous launches left exactly one; "
                "%d launches after a kill -9 started a new instance\n",
                roundsWithOne, kLaunches, replacements);
}

namespace {

// The dev build installed into a temporary prefix, as `cmake --install` lays it out.
class InstalledE2E : public NativeE2E {
protected:
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<QTemporaryDir>();
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedChannels);
        install.start(QStringLiteral(LUMATAP_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(LUMATAP_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix_->path()});
        installed_ = install.waitForFinished(60000) && install.exitCode() == 0;
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(installed_) << "cmake --install failed";
        NativeE2E::SetUp();
    }
    void configure(Program& p) override { p.setCommand(installedProgram(), {}); }

    static QString installedProgram() { return prefix_->filePath(QStringLiteral("bin/lumatap")); }
    QString entryPath() const {
        return config_.filePath(QStringLiteral("autostart/lumatap.desktop"));
    }

    QStringList checkedItems() {
        rightClickTray();
        const auto menu = waitForMenu();
        desktop().tap(keycode::Escape);
        QThread::msleep(300);
        return menu ? menuTexts(*menu, QStringLiteral("checked"))
                    : QStringList{QStringLiteral("?")};
    }

    QString entryValue(const QString& key) const {
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray prefix = key.toUtf8() + '=';
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(prefix)) {
                return QString::fromUtf8(line.mid(prefix.size()));
            }
        }
        return {};
    }

    static inline std::unique_ptr<QTemporaryDir> prefix_;
    static inline bool installed_ = false;
};

const QString kStartAtLogin = QStringLiteral("登录时启动");

} // namespace

TEST_F(InstalledE2E, StartAtLoginWritesAnEntryThatStartsTheInstalledProgram) {
    EXPECT_TRUE(checkedItems().isEmpty());
    ASSERT_FALSE(QFile::exists(entryPath()));

    chooseTrayItem(2);
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(entryPath()); }, 3s))
        << "checking the item wrote no autostart entry";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::ForwardedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {entryPath()});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << "desktop-file-validate refused the entry";
    EXPECT_EQ(entryValue(QStringLiteral("Exec")), installedProgram() + u" --background");
    EXPECT_EQ(entryValue(QStringLiteral("TryExec")), installedProgram());
    QThread::msleep(300);
    EXPECT_EQ(checkedItems(), QStringList{kStartAtLogin});

    // A desktop's own settings switch the entry off without deleting it; the mark follows.
    {
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
    }
    EXPECT_TRUE(checkedItems().isEmpty());
    chooseTrayItem(2); // on again: the entry is rewritten
    ASSERT_TRUE(waitUntil([this] { return entryValue(QStringLiteral("Hidden")).isEmpty(); }, 3s));
    QThread::msleep(300);
    EXPECT_EQ(checkedItems(), QStringList{kStartAtLogin});

    chooseTrayItem(2); // off: the entry is removed
    EXPECT_TRUE(waitUntil([this] { return !QFile::exists(entryPath()); }, 3s));
    QThread::msleep(300);
    EXPECT_TRUE(checkedItems().isEmpty());
}

TEST_F(InstalledE2E, TheAutostartEntryStartsTheProgramInTheBackground) {
    chooseTrayItem(2);
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(entryPath()); }, 3s));
    program().invoke(QStringLiteral("quit_app"));
    ASSERT_TRUE(program().process().waitForFinished(5000));
    ASSERT_TRUE(waitUntil([this] { return !band(); }, 3s));

    // What a session manager does at login: run the entry's Exec line.
    QStringList exec = entryValue(QStringLiteral("Exec")).split(u' ');
    ASSERT_EQ(exec.value(0), installedProgram());
    program_ = std::make_unique<Program>(desktop(), runtime_.path(), config_.path());
    program_->setCommand(exec.takeFirst(), exec);
    std::string error;
    ASSERT_TRUE(program_->start(error)) << error;
    EXPECT_TRUE(waitUntil([this] { return band() && trayIcon(); }, 10s))
        << "the band and the tray icon did not appear";
    QThread::msleep(500);
    EXPECT_FALSE(settings()) << "a start at login opens no settings window";
    EXPECT_EQ(checkedItems(), QStringList{kStartAtLogin});
}

// A server that grants only XInput 2.0 withholds raw key events while another client
// grabs the keyboard: keys still flow outside grabs, and a release lost in a grab does
// not silence the key's next press.
TEST(NativeE2EOlderXInput, KeysFlowAndALostReleaseDoesNotSilenceTheNextPress) {
    ASSERT_NE(sharedDesktop(), nullptr);
    Desktop& desktop = *sharedDesktop();
    QTemporaryDir runtime;
    QTemporaryDir config;
    Program program(desktop, runtime.path(), config.path());
    program.setEnvironment(QStringLiteral("LUMATAP_TEST_XI_MINOR"), QStringLiteral("0"));
    std::string error;
    ASSERT_TRUE(program.start(error)) << error;
    program.collect(800ms);

    desktop.tap(keycode::A);
    EXPECT_EQ(program.keys(500ms), std::vector<int>{65});

    desktop.key(keycode::A, true);
    {
        KeyboardGrab grab(desktop);
        ASSERT_TRUE(grab.active());
        desktop.key(keycode::A, false); // never seen
    }
    EXPECT_EQ(program.keys(500ms), std::vector<int>{65});
    desktop.tap(keycode::A);
    EXPECT_EQ(program.keys(500ms), std::vector<int>{65});
}

// Without a window manager nobody stacks the windows: the band itself stays above
// ordinary windows that come up over it, and below override-redirect ones (menus,
// screen lockers); clicks still pass through it.
TEST(NativeE2EBareDesktop, BandStaysAboveOrdinaryWindowsAndLetsClicksThrough) {
    Desktop bare(Desktop::Kind::Bare);
    std::string error;
    ASSERT_TRUE(bare.start(error)) << error;
    QTemporaryDir runtime;
    QTemporaryDir config;
    Program program(bare, runtime.path(), config.path());
    ASSERT_TRUE(program.start(error)) << error;
    const auto band = [&bare]() -> std::optional<Desktop::Window> {
        for (const auto& w : bare.windows("Lumatap")) {
            if (w.viewable && w.width == Desktop::kWidth) {
                return w;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return band().has_value(); }, 10s)) << "no band";
    const unsigned long bandId = band()->id;

    ClientWindow below(bare, 200, 20, 600, 400);
    ASSERT_TRUE(below.show());
    EXPECT_TRUE(waitUntil([&] { return bare.stackedAbove(bandId, below.id()); }, 3s))
        << "a window mapped later stays above the band";
    below.raise();
    EXPECT_TRUE(waitUntil([&] { return bare.stackedAbove(bandId, below.id()); }, 3s))
        << "a raised window stays above the band";

    bare.click(300, 60, 1);
    EXPECT_TRUE(below.waitForButtonPress(2s)) << "the click stayed in the band";

    ClientWindow menu(bare, 400, 40, 200, 300, true);
    ASSERT_TRUE(menu.show());
    QThread::msleep(300);
    EXPECT_TRUE(bare.stackedAbove(menu.id(), bandId)) << "the band went over a menu";
    EXPECT_EQ(band()->y, 0);
}
