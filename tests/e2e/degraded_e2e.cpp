// The real program on desktops that lack a part or change under it: no tray host until
// later, an X server without XInput, no compositor, a screen whose size changes while the
// band is up, an X server that goes away (the end of a session).
#include "desktop.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

std::optional<Desktop::Window> findWindow(Desktop& desktop,
                                          const std::function<bool(const Desktop::Window&)>& pred) {
    for (const auto& w : desktop.windows("Lumatap")) {
        if (w.viewable && pred(w)) {
            return w;
        }
    }
    return std::nullopt;
}

std::optional<Desktop::Window> band(Desktop& desktop) {
    return findWindow(desktop, [](const auto& w) { return w.height == 120 && w.width > 440; });
}
std::optional<Desktop::Window> settings(Desktop& desktop) {
    return findWindow(desktop, [](const auto& w) { return w.width == 440 && w.height == 640; });
}
std::optional<Desktop::Window> trayIcon(Desktop& desktop) {
    return findWindow(desktop,
                      [](const auto& w) { return w.width <= 64 && w.height <= 64 && w.width > 4; });
}

// A desktop of its own and the program on it.
struct Session {
    explicit Session(Desktop::Kind kind)
        : desktop(kind) {}
    Desktop desktop;
    QTemporaryDir runtime;
    QTemporaryDir config;
    std::unique_ptr<Program> program;

    void start() {
        std::string error;
        ASSERT_TRUE(desktop.start(error)) << error;
        program = std::make_unique<Program>(desktop, runtime.path(), config.path());
        ASSERT_TRUE(program->start(error)) << error;
        ASSERT_TRUE(waitUntil([this] { return band(desktop) && settings(desktop); }, 15s))
            << "the band and the settings window did not appear";
    }
};

} // namespace

// With no tray host the program runs on; when one starts later the icon docks there and
// its menu works.
TEST(DegradedE2E, TheTrayIconDocksWhenATrayHostAppearsLater) {
    Session s(Desktop::Kind::Bare);
    s.start();
    QThread::msleep(1000);
    EXPECT_FALSE(trayIcon(s.desktop)) << "an icon with nowhere to dock";
    s.desktop.tap(keycode::A);
    EXPECT_EQ(s.program->keys(700ms), std::vector<int>{65});

    s.desktop.startTrayHost();
    ASSERT_TRUE(waitUntil([&] { return trayIcon(s.desktop).has_value(); }, 15s))
        << "the icon did not dock in the tray host that came later";
    const auto icon = *trayIcon(s.desktop);
    s.desktop.click(icon.x + static_cast<int>(icon.width) / 2,
                    icon.y + static_cast<int>(icon.height) / 2, 3);
    EXPECT_TRUE(s.program->waitFor(
        [](const QJsonObject& m) { return m.contains(QStringLiteral("menu")); }, 5s))
        << "no menu on a right click";
    s.desktop.tap(keycode::Escape);
}

// The band follows the primary monitor's new geometry, at the top and at the bottom, as
// after a change of resolution.
TEST(DegradedE2E, TheBandFollowsTheScreenWhenItsSizeChanges) {
    Session s(Desktop::Kind::Resizable);
    s.start();
    const auto bandAt = [&s](int y, unsigned width) {
        return waitUntil(
            [&] {
                const auto b = band(s.desktop);
                return b && b->x == 0 && b->y == y && b->width == width;
            },
            10s);
    };
    ASSERT_TRUE(bandAt(0, Desktop::kWidth));

    struct Step {
        const char* position;
        int width;
        int height;
    };
    const Step steps[] = {
        {"top", 1280, 1024},
        {"bottom", 1280, 1024},
        {"bottom", 1024, 768},
        {"top", 1600, 1200},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << step.position << " " << step.width << "x" << step.height);
        s.program->invoke(QStringLiteral("set_position"),
                          {{QStringLiteral("position"), QString::fromLatin1(step.position)}});
        ASSERT_TRUE(s.desktop.setScreenSize(step.width, step.height));
        const int y = std::string_view(step.position) == "bottom" ? step.height - 120 : 0;
        const auto b = band(s.desktop);
        EXPECT_TRUE(bandAt(y, static_cast<unsigned>(step.width)))
            << "band at " << (b ? b->x : -1) << "," << (b ? b->y : -1) << " width "
            << (b ? b->width : 0);
    }
    s.desktop.tap(keycode::A);
    EXPECT_EQ(s.program->keys(700ms), std::vector<int>{65});
}

// An X server without XInput: no keys, nothing printed, and everything else works —
// the band, the tray icon and its menu, the settings window closed and brought back.
TEST(DegradedE2E, WithoutXInputTheBandTrayAndSettingsWorkSilently) {
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.start(error)) << error;
    XProxy proxy;
    ASSERT_TRUE(proxy.start(desktop, {"XInputExtension"}, error)) << error;
    QTemporaryDir runtime;
    QTemporaryDir config;
    Program program(desktop, runtime.path(), config.path());
    program.setEnvironment(QStringLiteral("DISPLAY"), proxy.display());
    program.captureOutput();
    ASSERT_TRUE(program.start(error)) << error;
    ASSERT_TRUE(
        waitUntil([&] { return band(desktop) && settings(desktop) && trayIcon(desktop); }, 15s))
        << "the band, the settings window and the tray icon did not all appear";

    desktop.tap(keycode::A);
    EXPECT_TRUE(program.keys(700ms).empty());

    desktop.requestClose(settings(desktop)->id);
    ASSERT_TRUE(waitUntil([&] { return !settings(desktop); }, 5s));
    const auto icon = *trayIcon(desktop);
    const int x = icon.x + static_cast<int>(icon.width) / 2;
    const int y = icon.y + static_cast<int>(icon.height) / 2;
    desktop.click(x, y, 1);
    EXPECT_TRUE(waitUntil([&] { return settings(desktop).has_value(); }, 5s))
        << "a left click on the icon did not bring the settings window back";
    desktop.click(x, y, 3);
    EXPECT_TRUE(program.waitFor(
        [](const QJsonObject& m) { return m.contains(QStringLiteral("menu")); }, 5s))
        << "no menu on a right click";
    desktop.tap(keycode::Escape);
    EXPECT_EQ(program.process().state(), QProcess::Running);
    EXPECT_TRUE(program.output().isEmpty()) << program.output().constData();
}

// When the X server goes away, as at the end of a session, the program ends without a crash
// (no core dump, no crash report). Its key thread and Qt both see the connection close;
// exiting from both at once crashed about every other time, so a few rounds are run.
TEST(DegradedE2E, TheProgramEndsWithoutACrashWhenTheXServerGoesAway) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Session s(Desktop::Kind::Bare);
        s.start();
        // Keys arriving: the key thread is up and waiting on its connection.
        ASSERT_TRUE(waitUntil(
            [&] {
                s.desktop.tap(keycode::A);
                return !s.program->keys(300ms).empty();
            },
            10s))
            << "no keys";
        s.desktop.stop();
        ASSERT_TRUE(s.program->process().waitForFinished(10000)) << "still running";
        EXPECT_EQ(s.program->process().exitStatus(), QProcess::NormalExit) << "ended by a signal";
    }
}

// Without a compositor a translucent window's clear pixels are black. There the band shows
// only its opaque pixels: at rest the desktop shows through all of it, while typing it
// shows only where the light is. A compositor starting later lifts the shape.
TEST(DegradedE2E, WithoutACompositorOnlyTheLightOfTheBandCoversTheDesktop) {
    Session s(Desktop::Kind::Opaque);
    s.start();
    ClientWindow below(s.desktop, 0, 0, Desktop::kWidth, 300);
    ASSERT_TRUE(below.show());
    const unsigned long id = band(s.desktop)->id;
    ASSERT_TRUE(waitUntil([&] { return s.desktop.stackedAbove(id, below.id()); }, 5s));
    constexpr unsigned long white = 0xffffff; // on Xvfb's 24-bit screen
    // Pixels of the band's rows that are not the white window below, in columns [x0, x1).
    const auto covered = [&](int x0, int x1) {
        const Shot shot = screenRows(s.desktop.x(), 0, 120);
        int n = 0;
        for (int y = 0; y < shot.h; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += shot.at(x, y) != white ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return covered(0, Desktop::kWidth) == 0; }, 5s))
        << covered(0, Desktop::kWidth) << " pixels of the resting band hide the window below";

    for (int i = 0; i < 4; ++i) {
        s.desktop.tap(keycode::A);
    }
    QThread::msleep(300);
    // A sits in the left half; the right end of the band stays unlit.
    EXPECT_GT(covered(0, Desktop::kWidth / 2), 2000) << "no light where the keys sit";
    EXPECT_EQ(covered(Desktop::kWidth - 200, Desktop::kWidth), 0) << "the unlit band hides";

    s.desktop.startCompositor();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto shape = s.desktop.boundingShape(id);
            return shape.size() == 1 && shape[0].x == 0 && shape[0].y == 0 &&
                   shape[0].width == Desktop::kWidth && shape[0].height == 120;
        },
        5s))
        << "the band is still shaped under a compositor";
}
