// The privacy guard of the real program, as a user meets it: keys typed into another
// program's password field (a GTK 3 dialog, found through the accessibility bus) light and
// sound nothing, the pause chord of both Shift keys, and a locked session pausing the
// program (a stand-in logind and screen saver on buses of the test's own).
#include "desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace e2e;

namespace {

constexpr int kBandH = 120;
// The band lights a key within a frame; "a frame or two" after a focus change, at 60 Hz.
constexpr auto kTwoFrames = 33ms;

QString gPulseServer;
QString gSessionBus;
QString gSystemBus;

// logind's session object and a desktop's screen saver, as far as the program asks them:
// served from a thread of their own, since the test blocks while it talks to the program.
class LockServices {
public:
    static constexpr const char* kSession = "/org/freedesktop/login1/session/_31";

    LockServices() { host_.moveToThread(&thread_); }

    bool start(const QString& systemBus, const QString& sessionBus) {
        thread_.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            &host_,
            [&] {
                system_ = std::make_unique<QDBusConnection>(
                    QDBusConnection::connectToBus(systemBus, QStringLiteral("fake-system")));
                session_ = std::make_unique<QDBusConnection>(
                    QDBusConnection::connectToBus(sessionBus, QStringLiteral("fake-session")));
                logind_ = std::make_unique<Object>(*this, true);
                saver_ = std::make_unique<Object>(*this, false);
                ok = system_->registerService(QStringLiteral("org.freedesktop.login1")) &&
                     system_->registerVirtualObject(QStringLiteral("/org/freedesktop/login1"),
                                                    logind_.get(), QDBusConnection::SubPath) &&
                     session_->registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
                     session_->registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     saver_.get());
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    ~LockServices() {
        QMetaObject::invokeMethod(
            &host_,
            [this] {
                logind_.reset();
                saver_.reset();
                system_.reset();
                session_.reset();
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-system"));
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-session"));
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    // LockedHint, announced as logind does.
    void setLocked(bool locked) {
        QMetaObject::invokeMethod(
            &host_,
            [this, locked] {
                locked_ = locked;
                QDBusMessage changed =
                    QDBusMessage::createSignal(QString::fromLatin1(kSession),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("PropertiesChanged"));
                changed << QStringLiteral("org.freedesktop.login1.Session")
                        << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList();
                system_->send(changed);
            },
            Qt::BlockingQueuedConnection);
    }

    void setSaverActive(bool active) {
        QMetaObject::invokeMethod(
            &host_,
            [this, active] {
                active_ = active;
                QDBusMessage changed = QDBusMessage::createSignal(
                    QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
                changed << active;
                session_->send(changed);
            },
            Qt::BlockingQueuedConnection);
    }

    // The state a program that starts now reads.
    void preset(bool locked) {
        QMetaObject::invokeMethod(
            &host_, [this, locked] { locked_ = locked; }, Qt::BlockingQueuedConnection);
    }

private:
    class Object : public QDBusVirtualObject {
    public:
        Object(LockServices& owner, bool logind)
            : owner_(owner)
            , logind_(logind) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
            if (logind_ && m.member() == u"GetSessionByPID") {
                return bus.send(m.createReply(
                    QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kSession)))));
            }
            if (logind_ && m.member() == u"Get" && m.path() == QLatin1StringView(kSession)) {
                return bus.send(m.createReply(QVariant::fromValue(QDBusVariant(owner_.locked_))));
            }
            if (!logind_ && m.member() == u"GetActive") {
                return bus.send(m.createReply(owner_.active_));
            }
            return false;
        }

    private:
        LockServices& owner_;
        bool logind_;
    };

    QThread thread_;
    QObject host_; // lives in thread_
    std::unique_ptr<QDBusConnection> system_;
    std::unique_ptr<QDBusConnection> session_;
    std::unique_ptr<Object> logind_;
    std::unique_ptr<Object> saver_;
    bool locked_ = false;
    bool active_ = false;
};

LockServices* gLock = nullptr;

// The shared desktop, a sound server, a session bus with the accessibility services on
// demand, and a system bus with the stand-in logind.
class GuardEnvironment : public DesktopEnvironment {
public:
    void SetUp() override {
        DesktopEnvironment::SetUp();
        ASSERT_NE(desktop(), nullptr);
        std::string error;
        ASSERT_TRUE(sound_.start(error)) << error;
        gPulseServer = sound_.address();
        ASSERT_TRUE(session_.start(BusDaemon::Kind::Session, desktop()->display(), error)) << error;
        gSessionBus = session_.address();
        ASSERT_TRUE(system_.start(BusDaemon::Kind::System, desktop()->display(), error)) << error;
        gSystemBus = system_.address();
        lock_ = std::make_unique<LockServices>();
        ASSERT_TRUE(lock_->start(gSystemBus, gSessionBus)) << "the stand-ins took no names";
        gLock = lock_.get();
    }
    void TearDown() override {
        gLock = nullptr;
        lock_.reset();
        DesktopEnvironment::TearDown();
    }

private:
    SoundServer sound_;
    BusDaemon session_;
    BusDaemon system_;
    std::unique_ptr<LockServices> lock_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuardEnvironment);

Desktop& desktop() {
    return *DesktopEnvironment::desktop();
}

bool isPaused(const QJsonObject& m, bool paused) {
    return m.value(QStringLiteral("event")) == QStringLiteral("paused") &&
           m.value(QStringLiteral("payload")) == QJsonValue(paused);
}

std::vector<bool> pausedEvents(const std::vector<QJsonObject>& messages) {
    std::vector<bool> out;
    for (const auto& m : messages) {
        if (m.value(QStringLiteral("event")) == QStringLiteral("paused")) {
            out.push_back(m.value(QStringLiteral("payload")).toBool());
        }
    }
    return out;
}

class GuardE2E : public ::testing::Test {
protected:
    // The program in the background (no settings window to take the focus), on the test's
    // buses and sound server.
    void start(const QJsonObject& stored = {}) {
        ASSERT_NE(DesktopEnvironment::desktop(), nullptr);
        if (!stored.isEmpty()) {
            ASSERT_TRUE(writeStoredSettings(config_.path(), stored));
        }
        program_ = std::make_unique<Program>(desktop(), runtime_.path(), config_.path());
        program_->setCommand(program_->executable(), {QStringLiteral("--background")});
        program_->setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gSessionBus);
        program_->setEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), gSystemBus);
        program_->setEnvironment(QStringLiteral("PULSE_SERVER"), gPulseServer);
        std::string error;
        ASSERT_TRUE(program_->start(error)) << error;
        ASSERT_TRUE(waitUntil([this] { return band().has_value(); }, 10s)) << "no band";
        program_->collect(500ms); // the band's view has sent its settings
        background_ = screenRows(desktop().x(), 500, 1).at(20, 0);
    }

    void TearDown() override {
        program_.reset();
        if (dialog_) {
            dialog_->kill();
            dialog_->waitForFinished(3000);
        }
    }

    Program& program() { return *program_; }

    std::optional<Desktop::Window> band() {
        for (const auto& w : desktop().windows("Lumatap")) {
            if (w.viewable && w.width == Desktop::kWidth && w.height == kBandH) {
                return w;
            }
        }
        return std::nullopt;
    }

    // Pixels of the band that show something other than what lies below it.
    int litPixels() {
        const Shot s = screenRows(desktop().x(), band()->y, kBandH);
        int lit = 0;
        for (unsigned long p : s.px) {
            lit += p != background_ ? 1 : 0;
        }
        return lit;
    }

    // The tray menu's texts, opened with a right click and closed again.
    QStringList trayMenu() {
        for (const auto& w : desktop().windows("Lumatap")) {
            if (w.viewable && w.width > 4 && w.width <= 64 && w.height <= 64) {
                desktop().click(w.x + static_cast<int>(w.width) / 2,
                                w.y + static_cast<int>(w.height) / 2, 3);
            }
        }
        const auto menu = program().waitFor(
            [](const QJsonObject& m) { return m.contains(QStringLiteral("menu")); }, 5s);
        desktop().tap(keycode::Escape);
        QStringList texts;
        if (menu) {
            for (const auto& v : menu->value(QStringLiteral("menu")).toArray()) {
                texts << v.toString();
            }
        }
        return texts;
    }

    void type(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            desktop().tap(keycode::letter(*c).keycode);
        }
    }
    static std::vector<int> codes(const char* text) {
        std::vector<int> out;
        for (const char* c = text; *c != 0; ++c) {
            out.push_back(keycode::letter(*c).vk);
        }
        return out;
    }
    // Both Shift keys, `first` down first, let go in the reverse order.
    void shiftChord(unsigned first = keycode::ShiftL, unsigned second = keycode::ShiftR) {
        desktop().key(first, true);
        desktop().key(second, true);
        desktop().key(second, false);
        desktop().key(first, false);
    }
    void shiftTab() {
        desktop().key(keycode::ShiftL, true);
        desktop().tap(keycode::Tab);
        desktop().key(keycode::ShiftL, false);
    }

    QTemporaryDir runtime_;
    QTemporaryDir config_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<QProcess> dialog_;
    unsigned long background_ = 0;
};

// Whether the program has asked the accessibility registry for focus events: the one
// listener on the test's own accessibility bus.
bool focusEventsRegistered() {
    QDBusConnection session = QDBusConnection::connectToBus(gSessionBus, QStringLiteral("probe"));
    const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    bool registered = false;
    if (address.type() == QDBusMessage::ReplyMessage) {
        QDBusConnection a11y = QDBusConnection::connectToBus(
            address.arguments().value(0).toString(), QStringLiteral("probe-a11y"));
        const QDBusMessage events = a11y.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("GetRegisteredEvents")));
        // a(ss): each listener's bus name and event.
        if (events.type() == QDBusMessage::ReplyMessage && events.signature() == u"a(ss)") {
            const auto list = events.arguments().value(0).value<QDBusArgument>();
            list.beginArray();
            registered = !list.atEnd();
            list.endArray();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("probe-a11y"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    return registered;
}

} // namespace

// A login dialog of another program: a name, then a password. What is typed into the
// password field reaches neither the band nor the speakers; the name does; and the focus
// moving back and forth is followed within two frames.
TEST_F(GuardE2E, PasswordFieldOfAGtkDialogLightsAndSoundsNothing) {
    start({{QStringLiteral("sound"), QStringLiteral("click")}, {QStringLiteral("volume"), 1.0}});
    ASSERT_TRUE(waitUntil([] { return streamPlaying(gPulseServer); }, 15s)) << "no sound stream";
    ASSERT_TRUE(waitUntil(focusEventsRegistered, 15s)) << "the program never asked for focus";
    // A key first, with no window focused, until its click is heard: the sound is on its way.
    SinkRecorder recorder(gPulseServer);
    recorder.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            desktop().tap(keycode::letter('a').keycode);
            QThread::msleep(400);
            return peak(recorder.take()) > 0.05f;
        },
        15s))
        << "no click before the dialog";

    dialog_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop().display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gSessionBus);
    for (const char* name : {"AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "WAYLAND_DISPLAY"}) {
        env.remove(QString::fromLatin1(name));
    }
    dialog_->setProcessEnvironment(env);
    dialog_->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    dialog_->setStandardErrorFile(QProcess::nullDevice());
    dialog_->start(QStringLiteral(LUMATAP_GTK_PYTHON), {QStringLiteral(LUMATAP_LOGIN_DIALOG)});
    ASSERT_TRUE(dialog_->waitForStarted(5000)) << "the login dialog did not start";
    ASSERT_TRUE(waitUntil(
        [] {
            for (const auto& w : desktop().windows("Logindialog")) {
                if (w.viewable && desktop().activeWindow() == w.id) {
                    return true;
                }
            }
            return false;
        },
        15s))
        << "the dialog did not come up with the focus";
    QThread::msleep(500); // its first field takes the focus
    ASSERT_TRUE(waitUntil([this] { return litPixels() == 0; }, 6s)) << "the band stayed lit";
    program().collect(100ms);
    recorder.take();

    // The name: seen, heard, lit.
    type("lu");
    EXPECT_EQ(program().keys(600ms), codes("lu"));
    EXPECT_GT(peak(recorder.take()), 0.05f) << "no click for the name";
    EXPECT_GT(litPixels(), 0) << "the name lit nothing";

    // Tab, typed in the name field, is a key like the others; then the band rests again.
    desktop().tap(keycode::Tab);
    EXPECT_EQ(program().keys(300ms), std::vector<int>{0x09});
    ASSERT_TRUE(waitUntil([this] { return litPixels() == 0; }, 6s)) << "the band stayed lit";
    QThread::msleep(300);
    recorder.take();

    // The password: nothing at all, not even the Shift+Tab that leaves the field.
    type("secret");
    shiftTab();
    EXPECT_TRUE(program().keys(600ms).empty()) << "keys of the password field";
    EXPECT_LT(peak(recorder.take()), 0.01f) << "the password was heard";
    EXPECT_EQ(litPixels(), 0) << "the password lit the band";

    // Back and forth, each key typed two frames after the focus moved.
    std::vector<int> expected;
    for (int round = 0; round < 4; ++round) {
        std::this_thread::sleep_for(kTwoFrames);
        type("m");
        desktop().tap(keycode::Tab);
        expected.insert(expected.end(), {'M', 0x09});
        std::this_thread::sleep_for(kTwoFrames);
        type("p");
        shiftTab();
    }
    EXPECT_EQ(program().keys(800ms), expected);
    const auto samples = recorder.stop();
    EXPECT_GT(peak(samples), 0.05f);

    // Switched off in the settings window: the password field is like any other.
    ASSERT_TRUE(program().emit(QStringLiteral("settings"),
                               QJsonObject{{QStringLiteral("hidePasswords"), false}}));
    QThread::msleep(300);
    desktop().tap(keycode::Tab);
    std::this_thread::sleep_for(kTwoFrames);
    type("pw");
    EXPECT_EQ(program().keys(600ms), (std::vector<int>{0x09, 'P', 'W'}));
}

// Both Shift keys together pause and resume, as the tray and the `paused` event show; Shift
// with another key, or one Shift held long before the other, does nothing; nor does the
// chord once it is switched off, when both Shift keys travel as keys.
TEST_F(GuardE2E, BothShiftKeysTogetherPauseAndResume) {
    start();
    using keycode::ShiftL;
    using keycode::ShiftR;
    struct Press {
        unsigned keycode;
        bool down;
        std::chrono::milliseconds after = 20ms;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        std::vector<bool> paused; // the `paused` events it brings
    };
    const Case cases[] = {
        {"both Shift keys",
         {{ShiftL, true}, {ShiftR, true}, {ShiftR, false}, {ShiftL, false}},
         {true}},
        {"the other way round, to resume",
         {{ShiftR, true}, {ShiftL, true}, {ShiftL, false}, {ShiftR, false}},
         {false}},
        {"Shift+A, then the other Shift",
         {{ShiftL, true},
          {keycode::A, true},
          {keycode::A, false},
          {ShiftR, true},
          {ShiftR, false},
          {ShiftL, false}},
         {}},
        {"one Shift held long, then the other",
         {{ShiftL, true, 1200ms}, {ShiftR, true}, {ShiftR, false}, {ShiftL, false}},
         {}},
        {"one Shift held long alone", {{ShiftR, true, 1500ms}, {ShiftR, false}}, {}},
    };
    for (const Case& c : cases) {
        for (const Press& p : c.presses) {
            desktop().key(p.keycode, p.down);
            std::this_thread::sleep_for(p.after);
        }
        EXPECT_EQ(pausedEvents(program().collect(600ms)), c.paused) << c.name;
    }

    // The chord's pause is the tray's pause.
    shiftChord();
    ASSERT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, true); }, 3s));
    EXPECT_EQ(trayMenu().value(1), QStringLiteral("恢复"));
    EXPECT_EQ(program().invoke(QStringLiteral("get_paused")), QJsonValue(true));
    desktop().tap(keycode::A);
    EXPECT_TRUE(program().keys(500ms).empty()) << "paused: no keys";
    shiftChord(ShiftR, ShiftL);
    ASSERT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, false); }, 3s));
    EXPECT_EQ(trayMenu().value(1), QStringLiteral("暂停"));

    // Switched off in the settings window: both Shift keys are two keys.
    ASSERT_TRUE(program().emit(QStringLiteral("settings"),
                               QJsonObject{{QStringLiteral("pauseChord"), false}}));
    QThread::msleep(300);
    program().collect(100ms);
    shiftChord();
    const auto after = program().collect(700ms);
    EXPECT_TRUE(pausedEvents(after).empty());
    std::vector<int> keys;
    for (const auto& m : after) {
        if (m.value(QStringLiteral("event")) == QStringLiteral("key")) {
            keys.push_back(m.value(QStringLiteral("payload")).toInt());
        }
    }
    EXPECT_EQ(keys, (std::vector<int>{0xA0, 0xA1}));
}

// The session locked (logind's LockedHint, or the screen saver) pauses the program, as the
// tray, the `paused` event and the keys show, and the unlock resumes it, unless the user had
// paused it; the chord does nothing on the lock screen.
TEST_F(GuardE2E, LockedSessionPausesUntilTheUnlock) {
    ASSERT_NE(gLock, nullptr);
    start();
    gLock->setLocked(true);
    ASSERT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, true); }, 5s))
        << "the lock did not pause";
    EXPECT_EQ(trayMenu().value(1), QStringLiteral("恢复"));
    desktop().tap(keycode::A);
    shiftChord();
    const auto locked = program().collect(700ms);
    EXPECT_TRUE(pausedEvents(locked).empty()) << "the chord worked on the lock screen";
    EXPECT_TRUE(std::none_of(locked.begin(), locked.end(), [](const QJsonObject& m) {
        return m.value(QStringLiteral("event")) == QStringLiteral("key");
    })) << "keys typed on the lock screen";
    gLock->setLocked(false);
    ASSERT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, false); }, 5s))
        << "the unlock did not resume";
    desktop().tap(keycode::A);
    EXPECT_EQ(program().keys(600ms), std::vector<int>{'A'});

    // Paused by the user before the lock: still paused after the unlock.
    program().invoke(QStringLiteral("set_paused"), {{QStringLiteral("paused"), true}});
    ASSERT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, true); }, 3s));
    gLock->setLocked(true);
    QThread::msleep(300);
    gLock->setLocked(false);
    EXPECT_TRUE(pausedEvents(program().collect(800ms)).empty());
    EXPECT_EQ(program().invoke(QStringLiteral("get_paused")), QJsonValue(true));
    program().invoke(QStringLiteral("set_paused"), {{QStringLiteral("paused"), false}});
    program().collect(300ms);

    // The screen saver, where the desktop offers one, says the same.
    gLock->setSaverActive(true);
    EXPECT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, true); }, 5s));
    gLock->setSaverActive(false);
    EXPECT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, false); }, 5s));
}

// A program started while the session is locked starts paused.
TEST_F(GuardE2E, StartedOnALockedSessionStartsPaused) {
    ASSERT_NE(gLock, nullptr);
    gLock->preset(true);
    start();
    EXPECT_TRUE(waitUntil(
        [this] { return program().invoke(QStringLiteral("get_paused")) == QJsonValue(true); }, 5s));
    gLock->setLocked(false);
    EXPECT_TRUE(program().waitFor([](const QJsonObject& m) { return isPaused(m, false); }, 5s));
}
