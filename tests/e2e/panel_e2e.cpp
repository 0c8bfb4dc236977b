// The settings window of the real program on a private X desktop, used with the mouse as a
// user would, with the theme feed served from this test on 127.0.0.1.
#include "desktop.h"

#include "../unit/themes/httpserver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

using namespace e2e;

namespace {

// The feed document from docs/, served on its own thread: the test's main thread spends
// its time blocked on the program's control socket.
class FeedServer : public QThread {
public:
    ~FeedServer() override {
        quit();
        wait();
    }
    QUrl start(const QByteArray& document) {
        document_ = document;
        QThread::start();
        return ready_.get_future().get();
    }

protected:
    void run() override {
        testhttp::Server server;
        server.serve({200, document_});
        ready_.set_value(server.listening() ? server.url() : QUrl());
        exec();
    }

private:
    QByteArray document_;
    std::promise<QUrl> ready_;
};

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

// First start: the panel stores the seven-member record, fetches the feed, and shows the
// dark page. The pause button changes the display only through the `paused` event.
TEST_F(PanelE2E, SettingsWindowAsAUserSeesIt) {
    ASSERT_TRUE(waitUntil([this] { return store().contains("strobix.themes.cache"); }, 10s))
        << "the feed was not fetched";
    EXPECT_EQ(store().value("strobix.settings").toString(),
              R"({"style":"equalizer","theme":"spectral","position":"top","glow":1,)"
              R"("heightScale":1,"sound":"off","volume":0.5})");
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
