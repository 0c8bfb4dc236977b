// The band on the Wayland desktops people use, in headless sessions of their compositors:
// sway (wlroots), KWin (KDE Plasma), mutter and GNOME Shell (GNOME). Over a native
// Wayland window, maximised and fullscreen, typing lights the band along the top edge,
// and clicks inside the lit band reach the window below it.
#include "desktop.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

constexpr int kBandHeight = 120;
const QColor kWindowColour(0x20, 0x40, 0x60);

struct Case {
    const char* name;
    bool (*start)(Desktop&, std::string&);
    NativeWindow::Mode mode;
};
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

bool sway(Desktop& d, std::string& error) {
    return d.startSway(error);
}
bool kwin(Desktop& d, std::string& error) {
    return d.startKwin(error);
}
bool mutter(Desktop& d, std::string& error) {
    return d.startMutter(error);
}
bool gnomeShell(Desktop& d, std::string& error) {
    return d.startGnomeShell(error);
}

// Where two screenshots differ clearly: what typing lit.
QRect litBetween(const QImage& before, const QImage& after, int* count) {
    QRect area;
    *count = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            if (std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                    std::abs(qBlue(a[x]) - qBlue(b[x])) >
                90) {
                ++*count;
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

QImage shoot(Desktop& desktop, const QString& path) {
    return desktop.screenshot(path) ? QImage(path).convertToFormat(QImage::Format_RGB32) : QImage();
}

// The program with its band alone (no settings window over the windows below) and no
// keyboards to read: the tests type on its bus.
struct BandOnly {
    explicit BandOnly(Desktop& desktop)
        : program(desktop, runtime.path(), config.path()) {
        program.setEnvironment(QStringLiteral("LUMATAP_TEST_INPUT_FOLDER"), input.path());
        program.setCommand(QStringLiteral(LUMATAP_BIN), {QStringLiteral("--background")});
    }
    QTemporaryDir runtime, config, input;
    Program program;
};

class CompositorBand : public ::testing::TestWithParam<Case> {};
// The desktop alone: the window's mode does not come into it.
class X11Below : public ::testing::TestWithParam<Case> {};

std::string caseName(const ::testing::TestParamInfo<Case>& p) {
    return p.param.name;
}

} // namespace

TEST_P(CompositorBand, LitOverANativeWindowAndClickedThrough) {
    const Case& c = GetParam();
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(c.start(desktop, error)) << error;
    NativeWindow window(desktop, c.mode, kWindowColour.name());
    // A maximised window fills what the desktop's own bars leave: GNOME Shell's top bar
    // stays above it.
    const std::optional<QSize> shown =
        window.waitShown(QSize(Desktop::kWidth, Desktop::kHeight - 100), 20s);
    ASSERT_TRUE(shown.has_value()) << "the native window covers the output";
    const QPoint origin(0, Desktop::kHeight - shown->height());

    BandOnly band(desktop);
    Program& program = band.program;
    ASSERT_TRUE(program.start(error)) << error;

    // Typing keeps the band lit while the screen is looked at and clicked.
    const QString shotPath = QDir(band.config.path()).filePath(QStringLiteral("shot.png"));
    QImage before;
    ASSERT_TRUE(waitUntil(
        [&] {
            before = shoot(desktop, shotPath);
            return !before.isNull();
        },
        10s));
    QRect lit;
    int litPixels = 0;
    const auto type = [&] {
        for (int code : {0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50}) {
            program.emit(QStringLiteral("key"), code);
        }
    };
    const auto typeAndLook = [&] {
        type();
        QThread::msleep(250);
        const QImage after = shoot(desktop, shotPath);
        lit = litBetween(before, after, &litPixels);
        return litPixels > 2000;
    };
    ASSERT_TRUE(waitUntil(typeAndLook, 20s)) << "typing lights the band: " << litPixels;
    EXPECT_LT(lit.top(), 3) << "the bars hang from the output's top edge";
    EXPECT_LE(lit.bottom(), kBandHeight) << "the light stays within the band";
    EXPECT_GT(lit.width(), Desktop::kWidth / 2) << "across the band";

    // Below the band the pointer reaches the window whatever the band does.
    ASSERT_TRUE(desktop.pointerClick(960, 700));
    ASSERT_EQ(window.waitForPress(5s), QPoint(960, 700) - origin)
        << "the pointer clicks the window";
    // Points inside the lit band over the window, at its ends and its middle.
    const int top = std::max(lit.top(), origin.y()) + 2;
    for (const QPoint p :
         {QPoint(lit.left() + 5, (top + kBandHeight) / 2),
          QPoint(lit.center().x(), (top + kBandHeight) / 2),
          QPoint(lit.right() - 5, kBandHeight - 5), QPoint(lit.center().x(), top)}) {
        type();
        QThread::msleep(100);
        ASSERT_TRUE(desktop.pointerClick(p.x(), p.y()));
        const std::optional<QPoint> press = window.waitForPress(5s);
        ASSERT_TRUE(press.has_value())
            << "a click at " << p.x() << "," << p.y() << " stopped at the band";
        EXPECT_EQ(*press, p - origin);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, CompositorBand,
    ::testing::Values(Case{"SwayMaximised", sway, NativeWindow::Mode::Maximised},
                      Case{"SwayFullscreen", sway, NativeWindow::Mode::Fullscreen},
                      Case{"KwinMaximised", kwin, NativeWindow::Mode::Maximised},
                      Case{"KwinFullscreen", kwin, NativeWindow::Mode::Fullscreen},
                      Case{"MutterMaximised", mutter, NativeWindow::Mode::Maximised},
                      Case{"MutterFullscreen", mutter, NativeWindow::Mode::Fullscreen},
                      Case{"GnomeShellMaximised", gnomeShell, NativeWindow::Mode::Maximised},
                      Case{"GnomeShellFullscreen", gnomeShell, NativeWindow::Mode::Fullscreen}),
    caseName);

// On an output at twice the scale, the layer-shell band is drawn at the output's own
// resolution; placed at the bottom, it stands on the output's bottom edge, and still takes
// no click.
TEST(LayerShellBand, AtTheBottomOfAScaledOutput) {
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.startSway(error)) << error;
    ASSERT_TRUE(desktop.swaymsg({QStringLiteral("output"), QStringLiteral("HEADLESS-1"),
                                 QStringLiteral("scale"), QStringLiteral("2")}));
    NativeWindow window(desktop, NativeWindow::Mode::Maximised, kWindowColour.name());
    ASSERT_TRUE(window.waitShown(QSize(Desktop::kWidth / 2, Desktop::kHeight / 2), 20s));

    BandOnly band(desktop);
    Program& program = band.program;
    ASSERT_TRUE(writeStoredSettings(band.config.path(),
                                    {{QStringLiteral("position"), QStringLiteral("bottom")}}));
    ASSERT_TRUE(program.start(error)) << error;

    // Pictures and clicks in the output's own pixels.
    const QString shotPath = QDir(band.config.path()).filePath(QStringLiteral("shot.png"));
    QImage before;
    ASSERT_TRUE(waitUntil([&] { return !(before = shoot(desktop, shotPath)).isNull(); }, 10s));
    ASSERT_EQ(before.size(), QSize(Desktop::kWidth, Desktop::kHeight));
    QRect lit;
    int litPixels = 0;
    const auto type = [&] {
        for (int code : {0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50}) {
            program.emit(QStringLiteral("key"), code);
        }
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            type();
            QThread::msleep(250);
            // The lower half: the pointer, shown or not at the top left, is not the band.
            const QRect lower(0, Desktop::kHeight / 2, Desktop::kWidth, Desktop::kHeight / 2);
            lit = litBetween(before.copy(lower), shoot(desktop, shotPath).copy(lower), &litPixels)
                      .translated(lower.topLeft());
            return litPixels > 4000;
        },
        20s))
        << litPixels;
    EXPECT_GT(lit.bottom(), Desktop::kHeight - 4) << "the bars rise from the bottom edge";
    EXPECT_GE(lit.top(), Desktop::kHeight - 2 * kBandHeight) << "120 units at twice the scale";
    EXPECT_GT(lit.height(), kBandHeight) << "drawn in the output's pixels, not stretched";

    const QPoint p(lit.center().x(), Desktop::kHeight - 20);
    type();
    QThread::msleep(100);
    ASSERT_TRUE(desktop.pointerClick(p.x(), p.y()));
    const std::optional<QPoint> press = window.waitForPress(5s);
    ASSERT_TRUE(press.has_value()) << "the click stopped at the band";
    EXPECT_EQ(*press, p / 2);
}

// An X11 program's window below the band gets the clicks on the band's strip as well.
TEST_P(X11Below, TakesTheClicksOnTheBand) {
    const Case& c = GetParam();
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(c.start(desktop, error)) << error;
    ClientWindow below(desktop, 0, 0, Desktop::kWidth, Desktop::kHeight);
    ASSERT_TRUE(below.show());

    BandOnly band(desktop);
    Program& program = band.program;
    ASSERT_TRUE(program.start(error)) << error;
    QThread::msleep(1000); // the band on the screen

    // Under its title bar, where a window manager frames it (GNOME Shell does).
    const Desktop::Window at = below.geometry();
    ASSERT_LT(at.y + 10, kBandHeight) << "the window reaches under the band";
    ASSERT_TRUE(desktop.pointerClick(960, 700));
    ASSERT_TRUE(below.waitForButtonPress(5s)) << "the pointer clicks the X11 window";
    for (const int y : {at.y + 5, (at.y + kBandHeight) / 2, kBandHeight - 5}) {
        for (int code : {0x51, 0x57, 0x45, 0x52, 0x54}) {
            program.emit(QStringLiteral("key"), code);
        }
        QThread::msleep(100);
        ASSERT_TRUE(desktop.pointerClick(960, y));
        EXPECT_TRUE(below.waitForButtonPress(5s)) << "a click at y " << y << " stopped at the band";
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, X11Below,
                         ::testing::Values(Case{"Sway", sway, {}}, Case{"Kwin", kwin, {}},
                                           Case{"Mutter", mutter, {}},
                                           Case{"GnomeShell", gnomeShell, {}}),
                         caseName);
