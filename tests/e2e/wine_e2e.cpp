// The Windows program as a user gets it, under Wine on a private desktop (Xvfb, openbox,
// xcompmgr, a PulseAudio null sink): its setup program installs it silently into a fresh
// prefix, the installed program shows its band and lights it above the keys typed into a
// Wine notepad, sounds them, comes forward on a second launch, and the uninstaller removes
// it again; and its offline renderer draws what the Linux one draws.
//
// The tests run in order and share the prefix. They need the Windows build
// (scripts/windows.sh): its folder is LUMATAP_WINDOWS_BUILD, build/windows by default.
#include "desktop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace e2e;

namespace {

QString gPulseServer;

class WineEnvironment : public DesktopEnvironment {
public:
    void SetUp() override {
        DesktopEnvironment::SetUp();
        std::string error;
        sound_ = std::make_unique<SoundServer>();
        ASSERT_TRUE(sound_->start(error)) << error;
        gPulseServer = sound_->address();
    }
    void TearDown() override {
        sound_.reset();
        DesktopEnvironment::TearDown();
    }

private:
    std::unique_ptr<SoundServer> sound_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

QString windowsBuild() {
    const QString set = qEnvironmentVariable("LUMATAP_WINDOWS_BUILD");
    return set.isEmpty() ? QStringLiteral(LUMATAP_SOURCE_DIR "/build/windows") : set;
}

QString setupProgram() {
    const QStringList found =
        QDir(windowsBuild()).entryList({QStringLiteral("Lumatap-*-setup.exe")}, QDir::Files);
    return found.isEmpty() ? QString() : QDir(windowsBuild()).filePath(found.first());
}

// Screenshots and Wine's messages, kept for a look after the run.
QString outPath(const QString& name) {
    return QDir(QStringLiteral(LUMATAP_WINE_E2E_OUT)).filePath(name);
}

constexpr int kBandH = 120;
// Where a key lights the band: its place on the keyboard, which spans 0.1..0.9 of it.
int bandX(double keyPosition) {
    return static_cast<int>((0.1 + 0.8 * keyPosition) * Desktop::kWidth);
}

// A fresh Wine prefix of its own, for the tests of this file.
class Wine {
public:
    bool start(std::string& error) {
        if (!home_.isValid()) {
            error = "no temporary folder";
            return false;
        }
        env_ = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env_.keys()) {
            if (name.startsWith(u"QT_") || name.startsWith(u"WINE") || name == u"WAYLAND_DISPLAY") {
                env_.remove(name);
            }
        }
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("WINEPREFIX"), home_.filePath(QStringLiteral("prefix")));
        env_.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // No menu entries in the user's desktop, no offer to install Mono or Gecko.
        env_.insert(QStringLiteral("WINEDLLOVERRIDES"),
                    QStringLiteral("winemenubuilder.exe,mscoree,mshtml=d"));
        env_.insert(QStringLiteral("DISPLAY"), DesktopEnvironment::desktop()->display());
        env_.insert(QStringLiteral("PULSE_SERVER"), gPulseServer);
        QFile::remove(outPath(QStringLiteral("wine.log")));
        if (run({QStringLiteral("wineboot"), QStringLiteral("-i")}, 120s) != 0 || wait(120s) != 0) {
            error = "wineboot failed";
            return false;
        }
        localAppData_ = unixPath(expand(QStringLiteral("%LOCALAPPDATA%")));
        appData_ = unixPath(expand(QStringLiteral("%APPDATA%")));
        if (localAppData_.isEmpty() || appData_.isEmpty()) {
            error = "no user folders in the prefix";
            return false;
        }
        return true;
    }
    ~Wine() {
        if (!env_.isEmpty()) {
            QProcess server;
            server.setProcessEnvironment(env_);
            server.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
            server.waitForFinished(10000);
        }
    }

    // Runs a program under Wine and waits for it; its exit status, -1 when it did not end.
    int run(const QStringList& command, std::chrono::milliseconds timeout,
            QByteArray* output = nullptr) {
        QProcess p;
        prepare(p, command);
        p.waitForFinished(static_cast<int>(timeout.count()));
        if (output != nullptr) {
            *output = p.readAllStandardOutput();
        }
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(3000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Starts a program under Wine without waiting for it.
    std::unique_ptr<QProcess> launch(const QStringList& command) {
        auto p = std::make_unique<QProcess>();
        prepare(*p, command);
        return p;
    }
    // Waits until every program of the prefix has ended.
    int wait(std::chrono::milliseconds timeout) {
        QProcess server;
        server.setProcessEnvironment(env_);
        server.start(QStringLiteral("wineserver"), {QStringLiteral("-w")});
        return server.waitForFinished(static_cast<int>(timeout.count())) ? server.exitCode() : -1;
    }

    QString expand(const QString& text) {
        QByteArray out;
        run({QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("echo"), text}, 60s, &out);
        return QString::fromLocal8Bit(out).trimmed();
    }
    QString unixPath(const QString& windowsPath) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("winepath"), {QStringLiteral("-u"), windowsPath});
        p.waitForFinished(60000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    QString windowsPath(const QString& unixPath) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("winepath"), {QStringLiteral("-w"), unixPath});
        p.waitForFinished(60000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    QString localAppData() const { return localAppData_; }
    QString appData() const { return appData_; }

private:
    void prepare(QProcess& p, const QStringList& command) {
        p.setProcessEnvironment(env_);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.setStandardErrorFile(outPath(QStringLiteral("wine.log")), QIODevice::Append);
        p.start(QStringLiteral("wine"), command);
        p.waitForStarted(10000);
    }

    QTemporaryDir home_;
    QProcessEnvironment env_;
    QString localAppData_;
    QString appData_;
};

// Records the null sink's monitor as mono 44.1 kHz floats.
class Recorder {
public:
    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), gPulseServer);
        parec_.setProcessEnvironment(env);
        parec_.start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("test.monitor"),
                      QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"),
                      QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=10")});
        parec_.waitForStarted(5000);
        QThread::msleep(1000); // the first moments of a recording are not reliable
        parec_.readAllStandardOutput();
    }
    std::vector<float> stop() {
        parec_.waitForReadyRead(200);
        QByteArray raw = parec_.readAllStandardOutput();
        parec_.terminate();
        parec_.waitForFinished(3000);
        raw += parec_.readAllStandardOutput();
        std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
        std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QProcess parec_;
};

class WineE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (DesktopEnvironment::desktop() == nullptr) {
            return;
        }
        wine_ = new Wine;
        std::string error;
        if (!wine_->start(error)) {
            std::fprintf(stderr, "wine: %s\n", error.c_str());
            delete wine_;
            wine_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        program_.reset();
        delete wine_;
        wine_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(DesktopEnvironment::desktop(), nullptr);
        ASSERT_NE(wine_, nullptr) << "no Wine prefix";
    }

    static Desktop& desktop() { return *DesktopEnvironment::desktop(); }
    static QString installFolder() {
        return wine_->localAppData() + QStringLiteral("/Programs/Lumatap");
    }
    static QString startMenu() {
        return wine_->appData() + QStringLiteral("/Microsoft/Windows/Start Menu/Programs");
    }
    static QStringList shortcuts() {
        return QDir(startMenu()).entryList({QStringLiteral("Lumatap*.lnk")}, QDir::Files);
    }
    static bool uninstallEntry(QByteArray* text = nullptr) {
        QByteArray out;
        const int status = wine_->run(
            {QStringLiteral("reg"), QStringLiteral("query"),
             QStringLiteral(
                 "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumatap")},
            60s, &out);
        if (text != nullptr) {
            *text = out;
        }
        return status == 0;
    }

    // The program's windows: the band (the full width, 120 high) and the settings window.
    static std::vector<Desktop::Window> lumatapWindows() {
        std::vector<Desktop::Window> all;
        for (const char* name : {"lumatap.exe", "Lumatap.exe"}) {
            const auto found = desktop().windows(name);
            all.insert(all.end(), found.begin(), found.end());
        }
        return all;
    }
    static std::optional<Desktop::Window> band() {
        for (const auto& w : lumatapWindows()) {
            if (w.viewable && w.width == Desktop::kWidth && w.height == kBandH && w.y == 0) {
                return w;
            }
        }
        return std::nullopt;
    }
    static std::optional<Desktop::Window> settingsWindow() {
        for (const auto& w : lumatapWindows()) {
            if (w.viewable && w.width == 440 && w.height == 640) {
                return w;
            }
        }
        return std::nullopt;
    }

    // Columns of the band that differ from `idle`, counted per column.
    static std::vector<int> litColumns(const Shot& idle, const Shot& now) {
        std::vector<int> columns(static_cast<std::size_t>(now.w), 0);
        for (int y = 0; y < now.h; ++y) {
            for (int x = 0; x < now.w; ++x) {
                const unsigned long a = idle.at(x, y);
                const unsigned long b = now.at(x, y);
                int d = 0;
                for (int shift : {0, 8, 16}) {
                    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                             static_cast<int>((b >> shift) & 0xff)));
                }
                columns[static_cast<std::size_t>(x)] += d > 24 ? 1 : 0;
            }
        }
        return columns;
    }
    static int litBetween(const std::vector<int>& columns, int x0, int x1) {
        int n = 0;
        for (int x = std::max(0, x0); x < std::min(static_cast<int>(columns.size()), x1); ++x) {
            n += columns[static_cast<std::size_t>(x)];
        }
        return n;
    }

    static void save(const Shot& s, const QString& name) {
        QImage image(s.w, s.h, QImage::Format_RGB32);
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                image.setPixel(x, y, static_cast<QRgb>(s.at(x, y)));
            }
        }
        image.save(outPath(name));
    }

    static inline Wine* wine_ = nullptr;
    static inline std::unique_ptr<QProcess> program_;
    static inline std::unique_ptr<QProcess> notepad_;
};

TEST_F(WineE2E, SilentSetupInstallsForTheUserWithoutAsking) {
    const QString setup = setupProgram();
    ASSERT_FALSE(setup.isEmpty()) << "no setup program in " << windowsBuild().toStdString();
    ASSERT_EQ(wine_->run({setup, QStringLiteral("/S")}, 180s), 0);
    for (const char* file : {"lumatap.exe", "uninstall.exe", "SDL2.dll", "Qt6Core.dll",
                             "platforms/qwindows.dll", "licenses/qt.txt"}) {
        EXPECT_TRUE(QFile::exists(installFolder() + u'/' + QLatin1String(file))) << file;
    }
    EXPECT_EQ(shortcuts().size(), 1) << startMenu().toStdString();
    QByteArray entry;
    ASSERT_TRUE(uninstallEntry(&entry));
    EXPECT_TRUE(entry.contains("uninstall.exe")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("QuietUninstallString")) << entry.toStdString();
}

TEST_F(WineE2E, InstalledProgramShowsItsBandAndItsSettingsWindow) {
    ASSERT_TRUE(QFile::exists(installFolder() + QStringLiteral("/lumatap.exe")));
    // A returning user who chose a typing sound.
    ASSERT_TRUE(
        writeStoredSettings(wine_->appData(), {{QStringLiteral("sound"), QStringLiteral("click")},
                                               {QStringLiteral("volume"), 1.0}}));
    program_ =
        wine_->launch({wine_->windowsPath(installFolder() + QStringLiteral("/lumatap.exe"))});
    ASSERT_TRUE(waitUntil([] { return band().has_value() && settingsWindow().has_value(); }, 60s))
        << "no band and settings window";
    QThread::msleep(1500); // the first frames
    desktop().screenshot(outPath(QStringLiteral("started.png")));
    EXPECT_FALSE(program_->waitForFinished(0)) << "the program ended";
}

TEST_F(WineE2E, KeysTypedIntoNotepadLightTheBandAboveThemAndSound) {
    ASSERT_TRUE(band().has_value());
    notepad_ = wine_->launch({QStringLiteral("notepad")});
    std::optional<Desktop::Window> pad;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& w : desktop().windows("notepad.exe")) {
                if (w.viewable && w.width > 200 && w.height > 150) {
                    pad = w;
                }
            }
            return pad.has_value();
        },
        60s))
        << "no notepad window";
    // Below the band: under Wine an activated window goes above every other, topmost ones
    // included (Windows keeps the band above it). Then into its text.
    QProcess move;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop().display());
    move.setProcessEnvironment(env);
    move.start(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(pad->id),
                                           QStringLiteral("200"), QStringLiteral("300")});
    ASSERT_TRUE(move.waitForFinished(10000) && move.exitCode() == 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& w : desktop().windows("notepad.exe")) {
                if (w.id == pad->id && w.y >= 300) {
                    pad = w;
                    return true;
                }
            }
            return false;
        },
        10s));
    desktop().click(pad->x + static_cast<int>(pad->width) / 2,
                    pad->y + static_cast<int>(pad->height) / 2, 1);
    // Wine calls a newly installed hook for the first key-down after a mouse click only
    // sometimes (a hook of another program's alone sees it): one key before the ones
    // looked at.
    desktop().tap(keycode::ShiftL);
    QThread::msleep(3500); // the band clears 3.2 s after the last key

    Recorder recorder;
    recorder.start();
    const Shot idle = screenRows(desktop().x(), 0, kBandH);
    struct Case {
        char letter;
        double keyPosition;
    };
    // Q on the left of the keyboard, P right of its middle.
    for (const Case& c : {Case{'q', 0.11}, Case{'p', 0.65}}) {
        SCOPED_TRACE(std::string(1, c.letter));
        desktop().tap(keycode::letter(c.letter).keycode);
        QThread::msleep(250);
        const Shot lit = screenRows(desktop().x(), 0, kBandH);
        save(lit, QStringLiteral("band-%1.png").arg(QLatin1Char(c.letter)));
        desktop().screenshot(outPath(QStringLiteral("typed-%1.png").arg(QLatin1Char(c.letter))));
        const std::vector<int> columns = litColumns(idle, lit);
        const int x = bandX(c.keyPosition);
        const int near = litBetween(columns, x - 120, x + 120);
        const int far =
            litBetween(columns, 0, x - 400) + litBetween(columns, x + 400, Desktop::kWidth);
        std::printf("wine: %c lit %d pixels within 120 of x %d, %d further than 400 away\n",
                    c.letter, near, x, far);
        EXPECT_GT(near, 2000) << "the band did not light above the key";
        EXPECT_LT(far, near / 10) << "the light is elsewhere";
        QThread::msleep(3500);
    }
    const std::vector<float> samples = recorder.stop();
    float peak = 0;
    for (float s : samples) {
        peak = std::max(peak, std::fabs(s));
    }
    std::printf("wine: typing sound peak %.3f in %zu samples\n", static_cast<double>(peak),
                samples.size());
    EXPECT_GT(peak, 0.02f) << "no typing sound in " << samples.size() << " samples";
    notepad_->kill();
}

TEST_F(WineE2E, SecondLaunchBringsTheSettingsWindowBackAndEnds) {
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings.has_value());
    desktop().requestClose(settings->id);
    ASSERT_TRUE(waitUntil([] { return !settingsWindow().has_value(); }, 20s))
        << "closing did not hide the settings window";
    EXPECT_TRUE(band().has_value()) << "closing the settings window took the band";

    auto second =
        wine_->launch({wine_->windowsPath(installFolder() + QStringLiteral("/lumatap.exe"))});
    ASSERT_TRUE(second->waitForFinished(60000)) << "the second instance did not end";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([] { return settingsWindow().has_value(); }, 20s))
        << "the settings window did not come back";
    EXPECT_FALSE(program_->waitForFinished(0)) << "the program ended";
}

// An update: the same setup program over the installed and running one.
TEST_F(WineE2E, SetupAgainEndsTheRunningProgramAndReplacesIt) {
    ASSERT_TRUE(QFile::exists(installFolder() + QStringLiteral("/lumatap.exe")));
    ASSERT_EQ(wine_->run({setupProgram(), QStringLiteral("/S")}, 180s), 0);
    EXPECT_TRUE(program_->waitForFinished(20000)) << "the running program was left running";
    EXPECT_TRUE(QFile::exists(installFolder() + QStringLiteral("/lumatap.exe")));
    EXPECT_TRUE(QFile::exists(installFolder() + QStringLiteral("/uninstall.exe")));
    EXPECT_EQ(shortcuts().size(), 1);
    EXPECT_TRUE(uninstallEntry());

    program_ =
        wine_->launch({wine_->windowsPath(installFolder() + QStringLiteral("/lumatap.exe"))});
    EXPECT_TRUE(waitUntil([] { return band().has_value(); }, 60s)) << "no band after the update";
}

TEST_F(WineE2E, UninstallerRemovesTheProgramAndKeepsTheSettings) {
    ASSERT_TRUE(QFile::exists(installFolder() + QStringLiteral("/uninstall.exe")));
    // Start at login, as the tray item sets it.
    const QString run = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_EQ(wine_->run({QStringLiteral("reg"), QStringLiteral("add"), run, QStringLiteral("/v"),
                          QStringLiteral("Lumatap"), QStringLiteral("/d"),
                          QStringLiteral("lumatap.exe --background"), QStringLiteral("/f")},
                         60s),
              0);
    // The uninstaller copies itself away and returns at once; the copy does the work.
    ASSERT_EQ(wine_->run({wine_->windowsPath(installFolder() + QStringLiteral("/uninstall.exe")),
                          QStringLiteral("/S")},
                         120s),
              0);
    // Its last step is the uninstall entry.
    ASSERT_TRUE(waitUntil([] { return !uninstallEntry(); }, 120s)) << "still registered";
    EXPECT_FALSE(QDir(installFolder()).exists())
        << "left: "
        << QDir(installFolder())
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
               .join(u' ')
               .toStdString();
    EXPECT_TRUE(shortcuts().isEmpty()) << shortcuts().join(u' ').toStdString();
    EXPECT_NE(wine_->run({QStringLiteral("reg"), QStringLiteral("query"), run, QStringLiteral("/v"),
                          QStringLiteral("Lumatap")},
                         60s),
              0)
        << "the start-at-login value points at nothing";
    EXPECT_TRUE(QFile::exists(wine_->appData() + QStringLiteral("/lumatap/store.json")))
        << "the settings went with the program";
    EXPECT_TRUE(program_->waitForFinished(20000)) << "the running program was left running";
}

// Styles with words (groove) are drawn with the system's font engine and differ; the
// others must match pixel for pixel.
TEST_F(WineE2E, RenderToolDrawsWhatTheLinuxOneDraws) {
    const QString windowsTool = windowsBuild() + QStringLiteral("/bin/lumatap-render.exe");
    ASSERT_TRUE(QFile::exists(windowsTool)) << windowsTool.toStdString();
    QTemporaryDir out;
    const QString keys =
        QStringLiteral("0:0x4C,0.12:0x55,0.24:0x4D,0.36:0x41,0.48:0x54,0.60:0x41,0.72:0x50");
    for (const char* style :
         {"equalizer", "ripple", "flow", "meteor", "blossom", "sapling", "deepsea", "catpaw"}) {
        SCOPED_TRACE(style);
        const QStringList args = {QStringLiteral("--style"), QLatin1String(style),
                                  QStringLiteral("--keys"),  keys,
                                  QStringLiteral("--at"),    QStringLiteral("0.3,1.2"),
                                  QStringLiteral("--seed"),  QStringLiteral("7")};
        QProcess linux;
        linux.start(QStringLiteral(LUMATAP_RENDER_TOOL),
                    args + QStringList{QStringLiteral("--out"),
                                       out.filePath(QStringLiteral("linux-%t.png"))});
        ASSERT_TRUE(linux.waitForFinished(60000) && linux.exitCode() == 0)
            << linux.readAllStandardError().toStdString();
        ASSERT_EQ(wine_->run(QStringList{wine_->windowsPath(windowsTool)} + args +
                                 QStringList{QStringLiteral("--out"),
                                             wine_->windowsPath(out.path()) +
                                                 QStringLiteral("\\windows-%t.png")},
                             120s),
                  0);
        for (const char* at : {"300", "1200"}) {
            const QImage a(out.filePath(QStringLiteral("linux-%1.png").arg(QLatin1String(at))));
            const QImage b(out.filePath(QStringLiteral("windows-%1.png").arg(QLatin1String(at))));
            ASSERT_FALSE(a.isNull() || b.isNull()) << at;
            EXPECT_TRUE(a == b) << "the frame at " << at << " ms differs";
        }
    }
}

} // namespace
