// End-to-end typing-sound latency: a key injected into a private X server until the
// click's onset in a PulseAudio null sink's recording. Run from the dev build:
//   build/dev/bin/bench_key_to_sound [presses]
// The figure is an upper bound: it includes the monitor source's and parec's own delay.
#include "desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace e2e;

namespace {

constexpr double kRate = 44100;

struct Chunk {
    std::size_t end; // samples received so far, this chunk included
    Clock::time_point at;
};

class Recording {
public:
    explicit Recording(const QString& server) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), server);
        parec_.setProcessEnvironment(env);
        parec_.start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("test.monitor"),
                      QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"),
                      QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=2")});
        parec_.waitForStarted(5000);
    }
    ~Recording() {
        parec_.kill();
        parec_.waitForFinished(2000);
    }
    // Reads for `period`, noting when each chunk arrived.
    void pump(std::chrono::milliseconds period) {
        const auto until = Clock::now() + period;
        while (Clock::now() < until) {
            if (parec_.waitForReadyRead(2)) {
                const QByteArray raw = parec_.readAllStandardOutput();
                const std::size_t n = static_cast<std::size_t>(raw.size()) / sizeof(float);
                const std::size_t old = samples_.size();
                samples_.resize(old + n);
                std::memcpy(samples_.data() + old, raw.constData(), n * sizeof(float));
                chunks_.push_back({samples_.size(), Clock::now()});
            }
        }
    }
    // When the first sample louder than `level` at or after `from` was captured.
    std::optional<Clock::time_point> onsetAfter(Clock::time_point from, float level) const {
        for (const auto& c : chunks_) {
            if (c.at < from) {
                continue;
            }
            const std::size_t begin = &c == &chunks_.front() ? 0 : (&c - 1)->end;
            for (std::size_t i = begin; i < c.end; ++i) {
                if (std::fabs(samples_[i]) > level) {
                    const double behind = static_cast<double>(c.end - i) / kRate;
                    return c.at - std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(behind));
                }
            }
        }
        return std::nullopt;
    }

private:
    QProcess parec_;
    std::vector<float> samples_;
    std::vector<Chunk> chunks_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    std::string error;
    Desktop desktop;
    if (!desktop.start(error)) {
        std::fprintf(stderr, "desktop: %s\n", error.c_str());
        return 1;
    }
    SoundServer sound;
    if (!sound.start(error)) {
        std::fprintf(stderr, "sound server: %s\n", error.c_str());
        return 1;
    }
    const QString server = sound.address();

    QTemporaryDir runtime;
    QTemporaryDir config;
    Program program(desktop, runtime.path(), config.path());
    program.setEnvironment(QStringLiteral("PULSE_SERVER"), server);
    if (!program.start(error)) {
        std::fprintf(stderr, "program: %s\n", error.c_str());
        return 1;
    }
    program.invoke(QStringLiteral("set_sound"), {{QStringLiteral("style"), QStringLiteral("click")},
                                                 {QStringLiteral("volume"), 1.0}});
    QThread::msleep(1500); // banks rendered, stream open

    Recording rec(server);
    rec.pump(1500ms);
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        const auto pressed = Clock::now();
        desktop.tap(i % 2 == 0 ? keycode::A : keycode::B);
        rec.pump(300ms);
        if (const auto onset = rec.onsetAfter(pressed, 0.01f)) {
            ms.push_back(std::chrono::duration<double, std::milli>(*onset - pressed).count());
        }
    }
    program.invoke(QStringLiteral("quit_app"));
    program.process().waitForFinished(5000);

    if (ms.empty()) {
        std::fprintf(stderr, "no onset found\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    std::printf("key -> sound onset over %zu presses: min %.1f ms, median %.1f ms, p90 %.1f ms, "
                "max %.1f ms\n",
                ms.size(), ms.front(), at(0.5), at(0.9), ms.back());
    return 0;
}
