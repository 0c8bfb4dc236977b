// The band on the monitor of the user's choice, and out of the way of fullscreen windows,
// on an X desktop of two monitors (an X.Org server with the dummy driver's RandR outputs).
#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

constexpr int kW0 = Desktop::kWidth;
constexpr int kH0 = Desktop::kHeight;
constexpr int kW1 = Desktop::kSecondWidth;
constexpr int kH1 = Desktop::kSecondHeight;
// DUMMY1 runs at 150 %: its band is 180 pixels high.
constexpr int kBand0 = 120;
constexpr int kBand1 = 180;

// The members as a fresh start stores them, before the monitor choice's: the seven, then
// the privacy guard's.
const QString kEarlier =
    QStringLiteral(R"({"style":"equalizer","theme":"spectral","position":"top","glow":1,)"
                   R"("heightScale":1,"sound":"off","volume":0.5,"hidePasswords":true,)"
                   R"("pauseChord":true)");

bool coloured(unsigned long p) {
    const int r = static_cast<int>((p >> 16) & 0xff);
    const int g = static_cast<int>((p >> 8) & 0xff);
    const int b = static_cast<int>(p & 0xff);
    return std::max({r, g, b}) - std::min({r, g, b}) > 80;
}

// Keeps a picture of the screen under LUMATAP_DISPLAY_E2E_SHOTS, when set, to look at.
void keepShot(Desktop& desktop, const QString& name) {
    const QString dir = qEnvironmentVariable("LUMATAP_DISPLAY_E2E_SHOTS");
    if (!dir.isEmpty()) {
        desktop.screenshot(QDir(dir).filePath(name));
    }
}

class DisplayE2E : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(desktop_.startTwoMonitors(error)) << error;
    }

    void start(const QJsonObject& stored = {}) {
        if (!stored.isEmpty()) {
            ASSERT_TRUE(writeStoredSettings(config_.path(), stored));
        }
        program_ = std::make_unique<Program>(desktop_, runtime_.path(), config_.path());
        program_->setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"),
                                 QStringLiteral("DUMMY0=1;DUMMY1=1.5"));
        std::string error;
        ASSERT_TRUE(program_->start(error)) << error;
        ASSERT_TRUE(waitUntil([this] { return band().has_value() && settings(); }, 15s));
    }

    void TearDown() override { program_.reset(); }

    // The band window, shown or not: the program's window that is not the settings one.
    std::optional<Desktop::Window> band() {
        for (const auto& w : desktop_.windows("Lumatap")) {
            if (w.width != 440 || w.height != 640) {
                return w;
            }
        }
        return std::nullopt;
    }
    std::optional<Desktop::Window> settings() {
        for (const auto& w : desktop_.windows("Lumatap")) {
            if (w.viewable && w.width == 440 && w.height == 640) {
                return w;
            }
        }
        return std::nullopt;
    }

    // Waits for the band to be shown at this rectangle. At 150 % a width of 1600 pixels is
    // 1066.7 logical ones, which Qt can only give as 1599.
    bool bandAt(const QRect& place) {
        std::optional<Desktop::Window> b;
        const bool there = waitUntil(
            [&] {
                b = band();
                const auto w = static_cast<int>(b ? b->width : 0);
                return b && b->viewable && b->x == place.x() && b->y == place.y() &&
                       static_cast<int>(b->height) == place.height() &&
                       (w == place.width() || (place.height() == kBand1 && w == place.width() - 1));
            },
            10s);
        if (!there) {
            ADD_FAILURE() << "band at " << (b ? b->x : -1) << "," << (b ? b->y : -1) << " "
                          << (b ? b->width : 0) << "x" << (b ? b->height : 0)
                          << (b && !b->viewable ? " (hidden)" : "") << ", not at " << place.x()
                          << "," << place.y() << " " << place.width() << "x" << place.height();
        }
        return there;
    }

    // Types a few keys; the coloured pixels of the screen inside `area` a moment later.
    int litAfterTyping(const QRect& area) {
        for (char c : std::string("qwertyuiop")) {
            desktop_.tap(keycode::letter(c).keycode);
        }
        QThread::msleep(150);
        const Shot s = screenRows(desktop_.x(), area.y(), area.height());
        int lit = 0;
        for (int y = 0; y < s.h; ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(s.w - 1, area.right()); ++x) {
                lit += coloured(s.at(x, y)) ? 1 : 0;
            }
        }
        return lit;
    }

    // Waits until the band has faded out after the last typing.
    void waitForQuietBand() { QThread::msleep(3600); }

    QString storedSettings() {
        QFile f(QDir(config_.path()).filePath(QStringLiteral("lumatap/store.json")));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(f.readAll())
            .object()
            .value(QStringLiteral("strobix.settings"))
            .toString();
    }

    // Presses a key with Shift held, or not.
    void press(unsigned code, bool shift = false) {
        if (shift) {
            desktop_.key(keycode::ShiftL, true);
        }
        desktop_.tap(code);
        if (shift) {
            desktop_.key(keycode::ShiftL, false);
        }
        QThread::msleep(60);
    }

    void saveShot(const QString& name) { keepShot(desktop_, name); }

    Desktop desktop_;
    QTemporaryDir runtime_;
    QTemporaryDir config_;
    std::unique_ptr<Program> program_;
};

// Chosen in the settings window (from the keyboard), the second monitor takes the band at
// its own scale, at the top and at the bottom; unplugged, the band goes to the primary
// monitor; plugged in again, or moved, the band follows it. The stored record keeps every
// member it had, in order, with the choice after them.
TEST_F(DisplayE2E, TheBandGoesToTheChosenMonitorAndFollowsIt) {
    start();
    EXPECT_TRUE(bandAt({0, 0, kW0, kBand0})) << "the primary monitor by default";
    ASSERT_TRUE(waitUntil([&] { return storedSettings().startsWith(kEarlier); }, 10s));
    EXPECT_EQ(storedSettings(),
              kEarlier + QStringLiteral(R"(,"display":"","hideFullscreen":false})"));

    // The settings window takes the keyboard focus with a click on its heading; Tab then
    // walks pause, the nine styles, the two positions, "主显示器", DUMMY0 and DUMMY1.
    const auto w = settings();
    ASSERT_TRUE(w);
    desktop_.click(w->x + 200, w->y + 30, 1);
    QThread::msleep(300);
    for (int i = 0; i < 15; ++i) {
        press(keycode::Tab);
    }
    press(65); // Space
    ASSERT_TRUE(waitUntil([&] { return storedSettings().contains(u"\"display\":\"DUMMY1\""); }, 5s))
        << storedSettings().toStdString();
    EXPECT_EQ(storedSettings(),
              kEarlier + QStringLiteral(R"(,"display":"DUMMY1","hideFullscreen":false})"));
    saveShot(QStringLiteral("chosen.png"));
    EXPECT_TRUE(bandAt({kW0, 0, kW1, kBand1}));
    EXPECT_GT(litAfterTyping({kW0, 0, kW1, kBand1}), 2000) << "typing lights the second monitor";
    saveShot(QStringLiteral("second-lit.png"));
    EXPECT_EQ(litAfterTyping({0, 0, kW0, kBand0}), 0) << "and nothing on the primary one";
    waitForQuietBand();

    // Shift+Tab three times reaches "屏幕底部".
    for (int i = 0; i < 3; ++i) {
        press(keycode::Tab, true);
    }
    press(65);
    EXPECT_TRUE(bandAt({kW0, kH1 - kBand1, kW1, kBand1})) << "at the bottom of the second";
    EXPECT_GT(litAfterTyping({kW0, kH1 - kBand1, kW1, kBand1}), 2000);
    waitForQuietBand();

    ASSERT_TRUE(desktop_.setOutput(QStringLiteral("DUMMY1"), std::nullopt));
    EXPECT_TRUE(bandAt({0, kH0 - kBand0, kW0, kBand0})) << "unplugged: the primary's bottom";
    saveShot(QStringLiteral("unplugged.png"));
    EXPECT_GT(litAfterTyping({0, kH0 - kBand0, kW0, kBand0}), 2000);
    waitForQuietBand();

    ASSERT_TRUE(desktop_.setOutput(QStringLiteral("DUMMY1"), QRect(kW0, 0, kW1, kH1)));
    EXPECT_TRUE(bandAt({kW0, kH1 - kBand1, kW1, kBand1})) << "plugged in again: back";
    ASSERT_TRUE(desktop_.setOutput(QStringLiteral("DUMMY1"), QRect(0, kH0, kW1, kH1)));
    EXPECT_TRUE(bandAt({0, kH0 + kH1 - kBand1, kW1, kBand1})) << "moved below the primary";
    EXPECT_GT(litAfterTyping({0, kH0 + kH1 - kBand1, kW1, kBand1}), 2000);

    EXPECT_EQ(storedSettings(),
              QString(kEarlier).replace(QStringLiteral("\"top\""), QStringLiteral("\"bottom\"")) +
                  QStringLiteral(R"(,"display":"DUMMY1","hideFullscreen":false})"));
}

// With "全屏时隐藏" on, a fullscreen window at the front of the band's monitor takes the
// band away until it leaves fullscreen or the front; one on the other monitor does not.
// With the switch off the band stays.
TEST_F(DisplayE2E, AFullscreenWindowOnTheBandsMonitorHidesIt) {
    start({{"hideFullscreen", true}});
    const QRect top0(0, 0, kW0, kBand0);
    ASSERT_TRUE(bandAt(top0));

    ClientWindow other(desktop_, kW0 + 100, 100, 800, 600);
    ASSERT_TRUE(other.show());
    other.setFullscreen(true);
    ASSERT_TRUE(waitUntil([&] { return other.geometry().width == static_cast<unsigned>(kW1); }, 5s))
        << "the window manager made it fullscreen on DUMMY1";
    QThread::msleep(300);
    EXPECT_TRUE(band()->viewable) << "a fullscreen window on the other monitor";
    EXPECT_GT(litAfterTyping(top0), 2000);
    waitForQuietBand();

    ClientWindow game(desktop_, 100, 100, 800, 600);
    ASSERT_TRUE(game.show());
    game.setFullscreen(true);
    ASSERT_TRUE(waitUntil([&] { return game.geometry().width == static_cast<unsigned>(kW0); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return !band()->viewable; }, 3s)) << "hidden under the game";
    saveShot(QStringLiteral("fullscreen.png"));
    EXPECT_EQ(litAfterTyping(top0), 0) << "typing shows nothing over the fullscreen window";

    other.activate();
    EXPECT_TRUE(bandAt(top0)) << "back once the game loses the front";
    game.activate();
    EXPECT_TRUE(waitUntil([&] { return !band()->viewable; }, 3s));
    game.setFullscreen(false);
    EXPECT_TRUE(bandAt(top0)) << "back once the game leaves fullscreen";
    game.setFullscreen(true);
    EXPECT_TRUE(waitUntil([&] { return !band()->viewable; }, 3s));

    // The switch turned off: the band stays over the fullscreen window, lit by typing.
    QJsonObject record = QJsonDocument::fromJson(storedSettings().toUtf8()).object();
    record.insert(QStringLiteral("hideFullscreen"), false);
    ASSERT_TRUE(program_->emit(QStringLiteral("settings"), record));
    EXPECT_TRUE(bandAt(top0));
    EXPECT_GT(litAfterTyping(top0), 2000);
}

// In a Wayland session (headless sway with two outputs side by side) the band goes to the
// second monitor, on the screen as the compositor draws it, and follows it when it moves.
// There the band is the compositor's layer-shell surface, on an output chosen by its name;
// a Wayland client sees no other window, and the monitor list says so.
TEST(DisplayWaylandE2E, TheBandGoesToTheSecondOutputOfSway) {
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.startSway(error, 2)) << error;
    QTemporaryDir runtime;
    QTemporaryDir config;
    QTemporaryDir input; // no keyboards: the keys come over the bus
    Program program(desktop, runtime.path(), config.path());
    program.setEnvironment(QStringLiteral("LUMATAP_TEST_INPUT_FOLDER"), input.path());
    ASSERT_TRUE(program.start(error)) << error;

    std::optional<QJsonValue> list;
    ASSERT_TRUE(waitUntil(
        [&] {
            list = program.invoke(QStringLiteral("get_displays"));
            return list && list->toObject().value("displays").toArray().size() == 2;
        },
        15s));
    const QJsonArray displays = list->toObject().value("displays").toArray();
    QString second;
    for (const QJsonValue& d : displays) {
        if (!d.toObject().value("primary").toBool()) {
            second = d.toObject().value("name").toString();
        }
    }
    ASSERT_FALSE(second.isEmpty()) << QJsonDocument(list->toObject()).toJson().toStdString();
    EXPECT_EQ(second, "HEADLESS-2");
    EXPECT_EQ(list->toObject().value("fullscreen"), "none");

    const auto litIn = [&](const QRect& area) {
        for (int code : {0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50}) {
            program.emit(QStringLiteral("key"), code);
        }
        QThread::msleep(200);
        const QString path = QDir(config.path()).filePath(QStringLiteral("shot.png"));
        if (!desktop.screenshot(path)) {
            return -1;
        }
        const QImage shot(path);
        int lit = 0;
        for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y) {
            for (int x = area.left(); x <= area.right() && x < shot.width(); ++x) {
                lit += coloured(shot.pixel(x, y)) ? 1 : 0;
            }
        }
        return lit;
    };
    const QRect left(0, 0, kW0, kBand0);
    const QRect right(kW0, 0, kW0, kBand0);
    EXPECT_GT(litIn(left), 2000) << "the primary output by default";
    QThread::msleep(3600);

    QJsonObject record =
        QJsonDocument::fromJson(QStringLiteral(R"({"display":"%1"})").arg(second).toUtf8())
            .object();
    ASSERT_TRUE(program.emit(QStringLiteral("settings"), record));
    QThread::msleep(500);
    EXPECT_GT(litIn(right), 2000) << "the band on " << second.toStdString();
    keepShot(desktop, QStringLiteral("sway-second.png"));
    EXPECT_EQ(litIn(left), 0);
    QThread::msleep(3600);

    // The second output moved below the first.
    ASSERT_TRUE(
        desktop.swaymsg({QStringLiteral("output"), QStringLiteral("HEADLESS-2"),
                         QStringLiteral("position"), QStringLiteral("0"), QString::number(kH0)}));
    QThread::msleep(800);
    EXPECT_GT(litIn(QRect(0, kH0, kW0, kBand0)), 2000) << "it follows the output";
    EXPECT_EQ(litIn(left), 0);
}

} // namespace
