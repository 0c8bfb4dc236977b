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
            ASSERT_TRUE(waitUntil([] { return streamPlaying(gPulseServer); }, 15s))
                << "the program opened no stream";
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
    SinkRecorder recorder(gPulseServer);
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

// With nothing to play the program closes its stream, so that the sound server may suspend
// the sink; the next key opens it again and sounds.
TEST_F(SoundE2E, TheStreamClosesWhenIdleAndTheNextKeyStillSounds) {
    startWith("click", gPulseServer);
    ASSERT_TRUE(waitUntil([] { return !streamPlaying(gPulseServer); }, 10s))
        << "the stream stays open";
    SinkRecorder recorder(gPulseServer);
    recorder.start();
    // An idle null sink renders in long periods and serves a new recording only at the
    // next one: wait until the recording flows.
    ASSERT_TRUE(waitUntil([&] { return !recorder.take().empty(); }, 5s)) << "nothing recorded";
    sharedDesktop()->tap(keycode::A);
    QThread::msleep(500);
    const auto samples = recorder.stop();
    EXPECT_GT(peak(samples), 0.05f) << "the first key after the idle is silent";
    EXPECT_TRUE(streamPlaying(gPulseServer)) << "the key played without a stream?";
}

TEST_F(SoundE2E, StoredOffIsSilent) {
    startWith("off", gPulseServer);
    sharedDesktop()->tap(keycode::A);
    EXPECT_EQ(program_->keys(800ms), std::vector<int>{65}) << "the key itself still travels";
    // With every sound off the program opens no stream: nothing it does can sound.
    EXPECT_FALSE(streamPlaying(gPulseServer));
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
