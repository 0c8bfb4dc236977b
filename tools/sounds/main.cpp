// lumatap-sounds: renders the typing-sound banks to WAV files to listen to and to
// compare, and can play them through the audio output to check a sound setup.
//
//   lumatap-sounds --bank ID|all (--native | --preview) [--out DIR] [--play]
//
// Every voice of a bank is written as DIR/ID-<index>.wav (mono, 44 100 Hz, 32-bit float).

#include "audio/audiooutput.h"
#include "audio/synth.h"
#include "audio/wavfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace audio = lumatap::audio;

namespace {

int fail(const std::string& message, int code) {
    std::fprintf(stderr, "lumatap-sounds: %s\n", message.c_str());
    return code;
}

bool writeBank(int style, const audio::Bank& bank, const std::filesystem::path& dir) {
    const std::string id(audio::SOUND_STYLES[static_cast<std::size_t>(style)].id);
    for (std::size_t i = 0; i < bank.size(); ++i) {
        const auto path = dir / (id + "-" + std::to_string(i) + ".wav");
        if (!audio::writeWav(path, bank[i])) {
            std::fprintf(stderr, "lumatap-sounds: cannot write %s\n", path.string().c_str());
            return false;
        }
    }
    return true;
}

// Plays every voice of the banks one after another, then reports what the device granted.
int playBanks(const std::vector<int>& styles, const std::vector<audio::Bank>& banks,
              const std::string& driver) {
    audio::AudioOutput output(audio::OutputOptions::withDriver(driver));
    if (!output.open()) {
        return fail("no audio output device opens", 1);
    }
    const auto info = output.device();
    std::printf("device: driver=%s device=%s rate=%d channels=%d buffer=%d frames (%.2f ms)\n",
                info.driver.c_str(), info.device.c_str(), info.rate, info.channels,
                info.bufferFrames, 1000.0 * info.bufferFrames / info.rate);
    const auto start = std::chrono::steady_clock::now();
    const auto startCallbacks = output.callbacks();
    for (std::size_t b = 0; b < banks.size(); ++b) {
        for (std::size_t i = 0; i < banks[b].size(); ++i) {
            std::printf(
                "playing %s-%zu\n",
                std::string(audio::SOUND_STYLES[static_cast<std::size_t>(styles[b])].id).c_str(),
                i);
            std::fflush(stdout);
            output.play(banks[b][i], 1.0f, audio::VoiceGroup::Native);
            const auto seconds = static_cast<double>(banks[b][i].size()) / audio::SAMPLE_RATE;
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.15));
        }
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto callbacks = output.callbacks() - startCallbacks;
    if (callbacks > 0) {
        std::printf("callbacks: %llu in %.2f s, one every %.2f ms\n",
                    static_cast<unsigned long long>(callbacks), elapsed,
                    1000.0 * elapsed / static_cast<double>(callbacks));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumatap-sounds"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders the typing-sound banks as 32-bit float mono 44100 Hz WAV files."));
    parser.addHelpOption();
    const QCommandLineOption bankOption(
        QStringLiteral("bank"), QStringLiteral("Sound style id, or all."), QStringLiteral("ID"));
    const QCommandLineOption nativeOption(QStringLiteral("native"),
                                          QStringLiteral("Banks as the key sounds play them."));
    const QCommandLineOption previewOption(
        QStringLiteral("preview"), QStringLiteral("Banks as the settings preview plays them."));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("Directory for ID-<index>.wav."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption playOption(QStringLiteral("play"),
                                        QStringLiteral("Play every voice on the audio output."));
    const QCommandLineOption driverOption(QStringLiteral("driver"),
                                          QStringLiteral("SDL audio driver for --play."),
                                          QStringLiteral("NAME"));
    parser.addOptions(
        {bankOption, nativeOption, previewOption, outOption, playOption, driverOption});
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(parser.errorText().toStdString(), 2);
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parser.isSet(bankOption) || parser.isSet(nativeOption) == parser.isSet(previewOption) ||
        (!parser.isSet(outOption) && !parser.isSet(playOption))) {
        return fail("usage: --bank ID|all (--native | --preview) [--out DIR] [--play]", 2);
    }

    const std::string bank = parser.value(bankOption).toStdString();
    std::vector<int> styles;
    if (bank == "all") {
        for (int s = 1; s < audio::kStyleCount; ++s) {
            styles.push_back(s);
        }
    } else {
        const int style = audio::styleNumber(bank);
        if (style <= 0) {
            return fail("no sound bank named \"" + bank + "\"", 2);
        }
        styles.push_back(style);
    }
    const auto form =
        parser.isSet(nativeOption) ? audio::BankForm::Native : audio::BankForm::Preview;
    std::vector<audio::Bank> banks;
    for (int style : styles) {
        banks.push_back(audio::buildBank(style, form));
    }

    if (parser.isSet(outOption)) {
        const std::filesystem::path dir = parser.value(outOption).toStdString();
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error) {
            return fail("cannot create " + dir.string() + ": " + error.message(), 1);
        }
        for (std::size_t b = 0; b < banks.size(); ++b) {
            if (!writeBank(styles[b], banks[b], dir)) {
                return 1;
            }
        }
    }
    if (parser.isSet(playOption)) {
        return playBanks(styles, banks, parser.value(driverOption).toStdString());
    }
    return 0;
}
