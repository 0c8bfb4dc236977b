// Typing sounds of the real program, recorded from a PulseAudio null sink.
#include "desktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

using namespace e2e;

namespace {

QString gPulseServer;

// The shared desktop plus a private sound server whose default sink is a null sink.
class SoundEnvironment : public DesktopEnvironment {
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

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

Desktop* sharedDesktop() {
    return DesktopEnvironment::desktop();
}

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
    // What was recorded since the last call.
    std::vector<float> take() {
        parec_.waitForReadyRead(200);
        return samplesOf(parec_.readAllStandardOutput());
    }
    std::vector<float> stop() {
        parec_.waitForReadyRead(200);
        QByteArray raw = parec_.readAllStandardOutput();
        parec_.terminate();
        parec_.waitForFinished(3000);
        raw += parec_.readAllStandardOutput();
        return samplesOf(raw);
    }

private:
    static std::vector<float> samplesOf(const QByteArray& raw) {
        std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
        std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        return samples;
    }

    QProcess parec_;
};

// Whether a program plays a stream into the private sound server.
bool streamPlaying() {
    QProcess pactl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), gPulseServer);
    pactl.setProcessEnvironment(env);
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    return pactl.waitForFinished(5000) && !pactl.readAllStandardOutput().trimmed().isEmpty();
}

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
    void startWith(const char* sound, const QString& pulseServer, bool captureOutput = false) {
        ASSERT_NE(sharedDesktop(), nullptr);
        ASSERT_TRUE(writeStoredSettings(config_.path(),
                                        {{QStringLiteral("sound"), QString::fromLatin1(sound)},
                                         {QStringLiteral("volume"), 1.0}}));
        program_ = std::make_unique<Program>(*sharedDesktop(), runtime_.path(), config_.path());
        program_->setEnvironment(QStringLiteral("PULSE_SERVER"), pulseServer);
        if (captureOutput) {
            program_->captureOutput();
        }
        std::string error;
        ASSERT_TRUE(program_->start(error)) << error;
        // A stored sound opens the stream once the band's view has loaded and sent it; then
        // the bank renders and the sink's monitor settles.
        if (std::string_view(sound) != "off" && pulseServer == gPulseServer) {
            ASSERT_TRUE(waitUntil(streamPlaying, 15s)) << "the program opened no stream";
        }
        QThread::msleep(1500);
    }

    void TearDown() override { program_.reset(); } // quits it

    QTemporaryDir runtime_;
    QTemporaryDir config_;
    std::unique_ptr<Program> program_;
};

} // namespace

TEST_F(SoundE2E, StoredClickSoundsOnAKeyPress) {
    startWith("click", gPulseServer);
    // On a loaded machine the audio thread may still be opening its stream: press again
    // until a click arrives or the deadline passes.
    Recorder recorder;
    recorder.start();
    std::size_t recorded = 0;
    float loudest = 0;
    QDeadlineTimer deadline(15000);
    while (loudest <= 0.05f && !deadline.hasExpired()) {
        sharedDesktop()->tap(keycode::A);
        QThread::msleep(400);
        const auto samples = recorder.take();
        recorded += samples.size();
        loudest = std::max(loudest, peak(samples));
    }
    recorder.stop();
    ASSERT_GT(recorded, 44100u / 4) << "the recording is too short";
    EXPECT_GT(loudest, 0.05f) << "no click in the sink";
}

TEST_F(SoundE2E, StoredOffIsSilent) {
    startWith("off", gPulseServer);
    sharedDesktop()->tap(keycode::A);
    EXPECT_EQ(program_->keys(800ms), std::vector<int>{65}) << "the key itself still travels";
    // With every sound off the program opens no stream: nothing it does can sound.
    EXPECT_FALSE(streamPlaying());
}

// No sound server and (on a machine without /dev/snd) no sound device either: keys, sound
// changes go on without a sound or a word printed.
TEST_F(SoundE2E, WithoutASoundServerTheProgramRunsOnSilently) {
    startWith("click", QStringLiteral("unix:/nonexistent/pulse/native"), true);
    sharedDesktop()->tap(keycode::A);
    EXPECT_EQ(program_->keys(700ms), std::vector<int>{65});
    EXPECT_EQ(program_->invoke(QStringLiteral("set_sound"),
                               {{QStringLiteral("style"), QStringLiteral("bell")},
                                {QStringLiteral("volume"), 0.5}}),
              QJsonValue::Null);
    sharedDesktop()->tap(keycode::B);
    EXPECT_EQ(program_->keys(700ms), std::vector<int>{66});
    EXPECT_EQ(program_->process().state(), QProcess::Running);
    EXPECT_EQ(program_->output(), QByteArray());
}
