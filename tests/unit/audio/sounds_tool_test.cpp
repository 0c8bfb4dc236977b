#include "audio/synth.h"
#include "audio/wavfile.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumatap::audio {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The tool's exit status (-1 when it crashed or hung); what it prints is dropped.
int runTool(const std::string& args) {
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral(LUMATAP_SOUNDS_TOOL),
               QProcess::splitCommand(QString::fromStdString(args)));
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return tool.exitCode();
}

class SoundsTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("lumatap-sounds-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST(WavFile, FloatMonoHeaderAndSamples) {
    const std::vector<float> samples{-0.2465022f, 1.0f, 0.0f};
    const auto wav = encodeWav(samples);
    ASSERT_EQ(wav.size(), 58u + 12u);
    auto u16 = [&](std::size_t at) { return wav[at] | wav[at + 1] << 8; };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u16(20), 3);       // IEEE float
    EXPECT_EQ(u16(22), 1);       // mono
    EXPECT_EQ(u32(24), 44100u);  // rate
    EXPECT_EQ(u32(28), 176400u); // bytes per second
    EXPECT_EQ(u16(34), 32);      // bits
    EXPECT_EQ(u32(46), 3u);      // fact: frames
    EXPECT_EQ(std::string(wav.begin() + 50, wav.begin() + 54), "data");
    EXPECT_EQ(u32(54), 12u);
    float first = 0;
    std::memcpy(&first, wav.data() + 58, 4);
    EXPECT_EQ(first, -0.2465022f);
}

TEST_F(SoundsTool, WritesEveryVoiceOfOneBank) {
    ASSERT_EQ(runTool("--bank wood --native --out " + dir.string()), 0);
    const auto bank = buildBank(styleNumber("wood"), BankForm::Native);
    for (std::size_t i = 0; i < bank.size(); ++i) {
        EXPECT_EQ(readFile(dir / ("wood-" + std::to_string(i) + ".wav")), encodeWav(bank[i])) << i;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST_F(SoundsTool, WritesAllPreviewBanks) {
    ASSERT_EQ(runTool("--bank all --preview --out " + dir.string()), 0);
    const auto banks = buildBanks(BankForm::Preview);
    std::size_t files = 0;
    for (int style = 1; style < kStyleCount; ++style) {
        const std::string id(SOUND_STYLES[static_cast<std::size_t>(style)].id);
        for (std::size_t i = 0; i < banks[style].size(); ++i, ++files) {
            EXPECT_EQ(readFile(dir / (id + "-" + std::to_string(i) + ".wav")),
                      encodeWav(banks[style][i]))
                << id << i;
        }
    }
    EXPECT_EQ(files, 63u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 63);
}

TEST_F(SoundsTool, RejectsBadArguments) {
    EXPECT_EQ(runTool("--bank off --native --out " + dir.string()), 2);
    EXPECT_EQ(runTool("--bank nope --native --out " + dir.string()), 2);
    EXPECT_EQ(runTool("--bank click --out " + dir.string()), 2);
    EXPECT_EQ(runTool("--bank click --native --preview --out " + dir.string()), 2);
    EXPECT_EQ(runTool("--bank click --native"), 2);
    EXPECT_FALSE(fs::exists(dir));
}

} // namespace
} // namespace lumatap::audio
