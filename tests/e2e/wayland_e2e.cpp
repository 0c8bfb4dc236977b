// The program in a Wayland session: its windows through XWayland in a headless weston, and
// the notice it shows when the session's keyboards cannot be read.
#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

constexpr unsigned kBandHeight = 120;
const QRgb kNotice = qRgb(0x2a, 0x23, 0x16);
const QRgb kPage = qRgb(0x16, 0x17, 0x1d);

std::optional<Desktop::Window> findWindow(Desktop& desktop, unsigned width, unsigned height) {
    for (const auto& w : desktop.windows("Lumatap")) {
        if (w.viewable && w.width == width && w.height == height) {
            return w;
        }
    }
    return std::nullopt;
}

int countColour(const QImage& img, QRgb colour, const QRect& area) {
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += (img.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
        }
    }
    return n;
}

int countColoured(const QImage& img, const QRect& area) {
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::max({c.red(), c.green(), c.blue()}) -
                             std::min({c.red(), c.green(), c.blue()}) >
                         80
                     ? 1
                     : 0;
        }
    }
    return n;
}

// Where two screenshots differ clearly: what typing lit.
struct Lit {
    int pixels = 0;
    QRect area;
};
Lit litBetween(const QImage& before, const QImage& after) {
    Lit lit;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const QColor a = after.pixelColor(x, y);
            const QColor b = before.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                60) {
                ++lit.pixels;
                lit.area |= QRect(x, y, 1, 1);
            }
        }
    }
    return lit;
}

// A program whose runtime and config folders the user it runs as may use.
struct Folders {
    QTemporaryDir runtime;
    QTemporaryDir config;
    QTemporaryDir input; // the program's /dev/input

    bool ownedBy(uid_t uid, gid_t gid) {
        for (QTemporaryDir* d : {&runtime, &config}) {
            if (::chown(d->path().toLocal8Bit().constData(), uid, gid) != 0) {
                return false;
            }
        }
        return ::chmod(input.path().toLocal8Bit().constData(), 0755) == 0;
    }
};

} // namespace

// weston with its headless backend stands in for a Wayland desktop; the program's windows
// reach it through XWayland, with the band's class, size, per-pixel alpha and empty input
// shape, and typing lights the band over what lies beneath it, a maximised native Wayland
// window included.
TEST(WaylandSession, BandThroughXWaylandInWeston) {
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.startWeston(error)) << error;
    Folders folders;
    Program program(desktop, folders.runtime.path(), folders.config.path());
    program.setEnvironment(QStringLiteral("LUMATAP_TEST_INPUT_FOLDER"), folders.input.path());
    ASSERT_TRUE(program.start(error)) << error;

    std::optional<Desktop::Window> band;
    ASSERT_TRUE(waitUntil(
        [&] { return (band = findWindow(desktop, Desktop::kWidth, kBandHeight)).has_value(); },
        20s))
        << "no 1920x120 Lumatap window in XWayland";
    EXPECT_EQ(band->depth, 32);
    EXPECT_EQ(desktop.inputShapeRectangles(band->id), 0) << "click-through";
    // The compositor blends every window, so the band keeps its whole shape.
    const auto shape = desktop.boundingShape(band->id);
    EXPECT_TRUE(shape.size() == 1 && shape[0].width == Desktop::kWidth &&
                shape[0].height == kBandHeight)
        << "the band is shaped in a Wayland session";
    EXPECT_TRUE(findWindow(desktop, 440, 640).has_value()) << "the settings window";

    // XWayland's place for a window need not be its X position, so the band is found on
    // the screen by what typing changes there.
    const QString dir = folders.config.path();
    const QString beforePath = QDir(dir).filePath(QStringLiteral("before.png"));
    const QString afterPath = QDir(dir).filePath(QStringLiteral("after.png"));
    // Once the settings window has painted its page, only typing changes the screen.
    ASSERT_TRUE(waitUntil(
        [&] {
            return desktop.screenshot(beforePath) &&
                   countColour(QImage(beforePath), kPage, QImage(beforePath).rect()) > 10000;
        },
        15s));
    const auto typeAndShoot = [&](const QString& path) {
        for (int code : {0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50}) {
            if (!program.emit(QStringLiteral("key"), code)) {
                return false;
            }
        }
        QThread::msleep(200);
        return desktop.screenshot(path);
    };
    ASSERT_TRUE(typeAndShoot(afterPath));
    const QImage before(beforePath);
    const QImage after(afterPath);
    ASSERT_EQ(before.size(), QSize(Desktop::kWidth, Desktop::kHeight));
    ASSERT_EQ(after.size(), before.size());

    const Lit lit = litBetween(before, after);
    EXPECT_GT(lit.pixels, 2000) << "typing lights the band";
    EXPECT_LE(lit.area.height(), static_cast<int>(kBandHeight)) << "only within the band";
    EXPECT_LT(lit.area.top(), 3) << "the bars hang from the screen's top edge";
    // Where the band is lit now, it was see-through before: the desktop beneath showed,
    // not a dark rectangle.
    int dark = 0;
    for (int y = lit.area.top(); y <= lit.area.bottom(); ++y) {
        for (int x = lit.area.left(); x <= lit.area.right(); ++x) {
            dark += qGray(before.pixel(x, y)) < 40 ? 1 : 0;
        }
    }
    EXPECT_LT(dark, lit.area.width() * lit.area.height() / 10) << "the idle band is transparent";

    // A native Wayland window maximised over the whole screen stays below it. (A
    // fullscreen one covers it: weston keeps fullscreen surfaces above every other.)
    ASSERT_TRUE(desktop.startWaylandClient(QStringLiteral("weston-terminal"),
                                           {QStringLiteral("--maximized")}));
    const QRect belowBand(0, kBandHeight, Desktop::kWidth, Desktop::kHeight - kBandHeight);
    ASSERT_TRUE(waitUntil(
        [&] {
            return desktop.screenshot(beforePath) &&
                   countColour(QImage(beforePath), qRgb(0, 0, 0), belowBand) >
                       belowBand.width() * belowBand.height() * 3 / 4;
        },
        15s))
        << "the terminal covers the screen";
    // The terminal is black, white and grey; the band's light is coloured.
    ASSERT_TRUE(typeAndShoot(afterPath));
    const QImage overTerminal(afterPath);
    const QRect bandArea(0, 0, Desktop::kWidth, kBandHeight);
    EXPECT_GT(countColoured(overTerminal, bandArea), 2000)
        << "the band lights above the maximised window";
    EXPECT_EQ(countColoured(overTerminal, belowBand), 0);
}

// Keyboards nobody lets the program read: the settings window says why keys are not seen
// and how to put it right, and the notice goes once a device can be read. Denial needs a
// user without root's powers, so a root test runs the program as nobody.
TEST(WaylandSession, NoticeWhileNoKeyboardCanBeRead) {
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.start(error)) << error;
    Folders folders;
    const QString node = QDir(folders.input.path()).filePath(QStringLiteral("event0"));
    {
        QFile file(node);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(node.toLocal8Bit().constData(), 0), 0);

    Program program(desktop, folders.runtime.path(), folders.config.path());
    program.setEnvironment(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    program.setEnvironment(QStringLiteral("LUMATAP_TEST_INPUT_FOLDER"), folders.input.path());
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        ASSERT_TRUE(folders.ownedBy(nobody, nobody));
        program.setEnvironment(QStringLiteral("HOME"), folders.config.path());
        program.setCommand(QStringLiteral("setpriv"),
                           {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral(LUMATAP_BIN)});
    }
    ASSERT_TRUE(program.start(error)) << error;

    std::optional<Desktop::Window> settings;
    ASSERT_TRUE(
        waitUntil([&] { return (settings = findWindow(desktop, 440, 640)).has_value(); }, 20s));
    const QRect area(settings->x, settings->y, 440, 640);
    const QString shot = QDir(folders.config.path()).filePath(QStringLiteral("shot.png"));
    const auto noticeShown = [&] {
        return desktop.screenshot(shot) && countColour(QImage(shot), kNotice, area) > 1000;
    };
    EXPECT_TRUE(waitUntil(noticeShown, 15s)) << "the notice in the settings window";

    // udev giving the node its group looks the same to the program: a change of mode.
    ASSERT_EQ(::chmod(node.toLocal8Bit().constData(), 0644), 0);
    EXPECT_TRUE(waitUntil([&] { return !noticeShown(); }, 15s)) << "the notice goes";
}

// A Wayland session without XWayland: the program says what is missing instead of
// aborting inside Qt.
TEST(WaylandSession, WithoutXWaylandSaysWhatIsMissing) {
    QTemporaryDir runtime;
    QProcess lumatap;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-absent"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.path());
    lumatap.setProcessEnvironment(env);
    lumatap.start(QStringLiteral(LUMATAP_BIN), {});
    ASSERT_TRUE(lumatap.waitForFinished(10000));
    EXPECT_EQ(lumatap.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lumatap.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(lumatap.readAllStandardError()).contains(u"没有 XWayland"));
}
