// Typing sounds of the real program, recorded from a PulseAudio null sink.
#include "desktop.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace e2e;

namespace {

Desktop* gDesktop = nullptr;
QString gPulseServer;

// A private desktop and a private sound server whose default sink is a null sink.
class SoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        for (int attempt = 0; attempt < 3 && !gDesktop; ++attempt) {
            desktop_ = std::make_unique<Desktop>();
            if (desktop_->start(error)) {
                gDesktop = desktop_.get();
            }
        }
        ASSERT_NE(gDesktop, nullptr) << error;

        ASSERT_TRUE(pulseDir_.isValid());
        QFile::setPermissions(pulseDir_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), pulseDir_.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        pulse_.setProcessEnvironment(env);
        pulse_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pulse_.setStandardOutputFile(QProcess::nullDevice());
        pulse_.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                      QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
                      QStringLiteral("--load=module-native-protocol-unix"),
                      QStringLiteral("--load=module-null-sink sink_name=test")});
        ASSERT_TRUE(pulse_.waitForStarted(5000));
        const QString socket = QDir(pulseDir_.path()).filePath(QStringLiteral("pulse/native"));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 10s)) << "no sound server";
        gPulseServer = u"unix:" + socket;
    }
    void TearDown() override {
        pulse_.terminate();
        pulse_.waitForFinished(3000);
        gDesktop = nullptr;
        desktop_.reset();
    }

private:
    std::unique_ptr<Desktop> desktop_;
    QTemporaryDir pulseDir_;
    QProcess pulse_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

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
        // The first moments of a recording are not reliable; give it a second.
        QThread::msleep(1000);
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

float peak(const std::vector<float>& samples) {
    float p = 0;
    for (float s : samples) {
        p = std::max(p, std::fabs(s));
    }
    return p;
}

class SoundE2E : public ::testing::Test {
protected:
    // Starts the program with `sound` stored in its settings.
    void startWith(const char* sound, const QString& pulseServer) {
        ASSERT_NE(gDesktop, nullptr);
        ASSERT_TRUE(writeStoredSettings(config_.path(),
                                        {{QStringLiteral("sound"), QString::fromLatin1(sound)},
                                         {QStringLiteral("volume"), 1.0}}));
        program_ = std::make_unique<Program>(*gDesktop, runtime_.path(), config_.path());
        program_->setEnvironment(QStringLiteral("PULSE_SERVER"), pulseServer);
        std::string error;
        ASSERT_TRUE(program_->start(error)) << error;
        // The audio thread opens the stream and renders the banks first.
        QThread::msleep(1500);
    }

    std::vector<float> recordKeyPress() {
        Recorder recorder;
        recorder.start();
        gDesktop->tap(keycode::A);
        QThread::msleep(800);
        return recorder.stop();
    }

    void TearDown() override {
        if (program_ && program_->process().state() == QProcess::Running) {
            program_->invoke(QStringLiteral("quit_app"));
            program_->process().waitForFinished(5000);
        }
    }

    QTemporaryDir runtime_;
    QTemporaryDir config_;
    std::unique_ptr<Program> program_;
};

} // namespace

TEST_F(SoundE2E, StoredClickSoundsOnAKeyPress) {
    startWith("click", gPulseServer);
    const auto samples = recordKeyPress();
    ASSERT_GT(samples.size(), 44100u / 2) << "the recording is too short";
    EXPECT_GT(peak(samples), 0.05f) << "no click in the sink";
}

TEST_F(SoundE2E, StoredOffIsSilent) {
    startWith("off", gPulseServer);
    const auto samples = recordKeyPress();
    ASSERT_GT(samples.size(), 44100u / 2);
    EXPECT_LT(peak(samples), 1e-4f);
    EXPECT_EQ(program_->keys(300ms), std::vector<int>{65}) << "the key itself still travels";
}

TEST_F(SoundE2E, WithoutASoundServerTheProgramRunsOnSilently) {
    startWith("click", QStringLiteral("unix:/nonexistent/pulse/native"));
    gDesktop->tap(keycode::A);
    EXPECT_EQ(program_->keys(700ms), std::vector<int>{65});
    EXPECT_EQ(program_->invoke(QStringLiteral("set_sound"),
                               {{QStringLiteral("style"), QStringLiteral("bell")},
                                {QStringLiteral("volume"), 0.5}}),
              QJsonValue::Null);
    gDesktop->tap(keycode::B);
    EXPECT_EQ(program_->keys(700ms), std::vector<int>{66});
    EXPECT_EQ(program_->process().state(), QProcess::Running);
}
