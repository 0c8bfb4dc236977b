// The settings window of the real program on a private X desktop, used with the mouse as a
// user would, with the theme feed served from this test on 127.0.0.1.
#include "desktop.h"

#include "feedserver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <future>

using namespace e2e;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

Desktop* sharedDesktop() {
    return DesktopEnvironment::desktop();
}

const QString kOut = QStringLiteral(LUMATAP_PANEL_E2E_OUT);
const std::vector<int> kDemoKeys{0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50,
                                 0x4C, 0x4B, 0x4A, 0x48, 0x47, 0x46, 0x44, 0x53, 0x41};

// Colours of the look that the test finds its way by.
const QRgb kButton = qRgb(0x2a, 0x2d, 0x39);
const QRgb kRunningDot = qRgb(0x3d, 0xdc, 0x84);
const QRgb kPausedDot = qRgb(0x8b, 0x90, 0xa0);
const QRgb kPage = qRgb(0x16, 0x17, 0x1d);

// The bounding box of the pixels of colour `c` inside `area` of `img`.
QRect findColour(const QImage& img, QRgb c, const QRect& area) {
    QRect box;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if ((img.pixel(x, y) & 0xffffff) == (c & 0xffffff)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The 32-bit items of a window property, or nothing when it is not set.
std::vector<long> property32(unsigned long window, const char* name) {
    Display* x = sharedDesktop()->x();
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 64, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* values = reinterpret_cast<const long*>(data);
            out.assign(values, values + items);
        }
        XFree(data);
    }
    return out;
}

std::vector<std::string> atomNames(const std::vector<long>& atoms) {
    std::vector<std::string> names;
    for (const long atom : atoms) {
        char* name = XGetAtomName(sharedDesktop()->x(), static_cast<Atom>(atom));
        names.emplace_back(name != nullptr ? name : "");
        XFree(name);
    }
    return names;
}

class PanelE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sharedDesktop(), nullptr);
        QFile example(QStringLiteral(LUMATAP_SOURCE_DIR "/docs/themes.example.json"));
        ASSERT_TRUE(example.open(QIODevice::ReadOnly));
        const QUrl feed = server_.start(example.readAll());
        ASSERT_FALSE(feed.isEmpty());
        program_ = std::make_unique<Program>(*sharedDesktop(), runtime_.path(), config_.path());
        program_->setEnvironment(QStringLiteral("LUMATAP_TEST_THEME_FEED_URL"), feed.toString());
        std::string error;
        ASSERT_TRUE(program_->start(error)) << error;
        ASSERT_TRUE(waitUntil([this] { return settingsWindow() && band(); }, 10s));
        QDir().mkpath(kOut);
    }

    void TearDown() override { program_.reset(); } // quits it

    std::optional<Desktop::Window> find(unsigned w, unsigned h) {
        for (const auto& win : sharedDesktop()->windows("Lumatap")) {
            if (win.viewable && win.width == w && (h == 0 || win.height == h)) {
                return win;
            }
        }
        return std::nullopt;
    }
    std::optional<Desktop::Window> settingsWindow() { return find(440, 640); }
    std::optional<Desktop::Window> band() { return find(Desktop::kWidth, 0); }

    // What is on screen inside a window, saved as `name` under the output folder.
    QImage shoot(const Desktop::Window& w, const QString& name) {
        const QString root = QDir(kOut).filePath(QStringLiteral("root.png"));
        EXPECT_TRUE(sharedDesktop()->screenshot(root));
        const QImage shot =
            QImage(root).copy(w.x, w.y, static_cast<int>(w.width), static_cast<int>(w.height));
        shot.save(QDir(kOut).filePath(name));
        return shot;
    }

    QJsonObject store() {
        QFile f(QDir(config_.path()).filePath(QStringLiteral("lumatap/store.json")));
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                           : QJsonObject{};
    }

    void clickAt(const Desktop::Window& w, QPoint p) {
        sharedDesktop()->click(w.x + p.x(), w.y + p.y(), 1);
    }

    FeedServer server_;
    QTemporaryDir runtime_;
    QTemporaryDir config_;
    std::unique_ptr<Program> program_;
};

// First start: the panel stores the fresh record (the seven members, then the privacy
// guard's and the monitor choice's), fetches the feed, and shows the dark page. The pause
// button changes the display only through the `paused` event.
TEST_F(PanelE2E, SettingsWindowAsAUserSeesIt) {
    ASSERT_TRUE(waitUntil([this] { return store().contains("strobix.themes.cache"); }, 10s))
        << "the feed was not fetched";
    EXPECT_EQ(store().value("strobix.settings").toString(),
              R"({"style":"equalizer","theme":"spectral","position":"top","glow":1,)"
              R"("heightScale":1,"sound":"off","volume":0.5,"hidePasswords":true,)"
              R"("pauseChord":true,"display":"","hideFullscreen":false})");
    const QJsonObject cache =
        QJsonDocument::fromJson(store().value("strobix.themes.cache").toString().toUtf8()).object();
    EXPECT_EQ(cache.value("version").toDouble(), 20260101);

    QThread::msleep(600); // the new cards are laid out and painted
    const auto w = settingsWindow();
    ASSERT_TRUE(w);
    const QImage shot = shoot(*w, QStringLiteral("settings.png"));
    EXPECT_EQ(shot.pixel(3, 3) & 0xffffff, kPage & 0xffffff);

    const QRect dot = findColour(shot, kRunningDot, {0, 0, 200, 200});
    ASSERT_TRUE(dot.isValid()) << "the green status dot";
    const QRect pause = findColour(shot, kButton, {220, 0, 220, 200});
    ASSERT_TRUE(pause.isValid()) << "the pause button";
    program_->collect(200ms);
    clickAt(*w, pause.center());
    ASSERT_TRUE(program_->waitFor(
        [](const QJsonObject& m) {
            return m.value("event") == QStringLiteral("paused") && m.value("payload") == true;
        },
        3s));
    EXPECT_EQ(program_->invoke(QStringLiteral("get_paused")), QJsonValue(true));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage now = shoot(*w, QStringLiteral("settings-paused.png"));
            return (now.pixel(dot.center()) & 0xffffff) == (kPausedDot & 0xffffff);
        },
        3s))
        << "the dot turns grey";
}

// The window, frame and title bar included, sits in the middle of the work area (the screen
// above the taskbar), and offers no maximise: not as an action of the window manager, nor as
// a decoration or function in the hints other window managers draw their buttons from.
TEST_F(PanelE2E, SettingsWindowIsCentredOnTheWorkAreaAndCannotBeMaximised) {
    const QPointF workAreaCentre(Desktop::kWidth / 2.0,
                                 (Desktop::kHeight - Desktop::kTaskbarHeight) / 2.0);
    QPointF centre;
    std::optional<Desktop::Window> w;
    // The frame is known once the window manager has framed the window; the program then
    // centres it again.
    const bool centred = waitUntil(
        [&] {
            w = settingsWindow();
            const std::vector<long> frame =
                w ? property32(w->id, "_NET_FRAME_EXTENTS") : std::vector<long>{};
            if (frame.size() != 4) {
                return false;
            }
            // left, right, top, bottom
            centre = QPointF(w->x - frame[0] + (frame[0] + frame[1] + w->width) / 2.0,
                             w->y - frame[2] + (frame[2] + frame[3] + w->height) / 2.0);
            return std::abs(centre.x() - workAreaCentre.x()) <= 1 &&
                   std::abs(centre.y() - workAreaCentre.y()) <= 1;
        },
        5s);
    EXPECT_TRUE(centred) << "frame centre " << centre.x() << "," << centre.y();
    ASSERT_TRUE(w);

    for (const std::string& action : atomNames(property32(w->id, "_NET_WM_ALLOWED_ACTIONS"))) {
        EXPECT_EQ(action.find("MAXIMIZE"), std::string::npos) << action;
        EXPECT_NE(action, "_NET_WM_ACTION_RESIZE");
    }
    // flags, functions, decorations; "all" (bit 0) would include maximise.
    const std::vector<long> motif = property32(w->id, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    constexpr long kFunctions = 1 << 0;
    constexpr long kDecorations = 1 << 1;
    constexpr long kFunctionMaximise = 1 << 4;
    constexpr long kDecorationMaximise = 1 << 6;
    ASSERT_EQ(motif[0] & (kFunctions | kDecorations), kFunctions | kDecorations);
    EXPECT_EQ(motif[1] & (1 | kFunctionMaximise), 0);
    EXPECT_EQ(motif[2] & (1 | kDecorationMaximise), 0);
}

// The demonstration runs while the capture is paused: 19 `key` events reach the band, which
// animates them. Then "退出 Lumatap" ends the program.
TEST_F(PanelE2E, DemonstrationAnimatesTheBandThenQuitEnds) {
    ASSERT_EQ(program_->invoke(QStringLiteral("set_paused"), {{QStringLiteral("paused"), true}}),
              QJsonValue::Null);
    const auto w = settingsWindow();
    ASSERT_TRUE(w);
    // Scroll to the bottom of the page with the wheel.
    for (int i = 0; i < 25; ++i) {
        sharedDesktop()->click(w->x + 200, w->y + 320, 5);
    }
    QThread::msleep(400);
    const QImage bottom = shoot(*w, QStringLiteral("settings-bottom.png"));
    const QRect test = findColour(bottom, kButton, {0, 400, 220, 240});
    const QRect quit = findColour(bottom, kButton, {220, 400, 220, 240});
    ASSERT_TRUE(test.isValid() && quit.isValid()) << "the footer buttons";

    const auto b = band();
    ASSERT_TRUE(b);
    const QImage idle = shoot(*b, QStringLiteral("band-idle.png"));
    program_->collect(300ms);
    clickAt(*w, test.center());
    QThread::msleep(1100); // the last key has just gone out
    const QImage lit = shoot(*b, QStringLiteral("band-demo.png"));
    EXPECT_EQ(program_->keys(1500ms), kDemoKeys);

    // What the band drew: the pixels that changed against the idle band.
    int changed = 0;
    for (int y = 0; y < lit.height(); ++y) {
        for (int x = 0; x < lit.width(); ++x) {
            const QRgb a = lit.pixel(x, y);
            const QRgb c = idle.pixel(x, y);
            changed += std::abs(qRed(a) - qRed(c)) + std::abs(qGreen(a) - qGreen(c)) +
                                   std::abs(qBlue(a) - qBlue(c)) >
                               60
                           ? 1
                           : 0;
        }
    }
    RecordProperty("changed_band_pixels", changed);
    EXPECT_GT(changed, 500) << "the band shows the demonstration";

    clickAt(*w, quit.center());
    ASSERT_TRUE(program_->process().waitForFinished(5000));
    EXPECT_EQ(program_->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_->process().exitCode(), 0);
}

} // namespace
