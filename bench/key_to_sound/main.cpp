// End-to-end typing-sound latency and idle cost: keys injected into a private X server, the
// click's onset found in a recording of a private PulseAudio null sink that suspends when
// idle (module-suspend-on-idle, as desktops load it). Run from the dev build:
//   build/dev/bin/bench_key_to_sound [--typing N] [--idle 1,10,60,300] [--rounds N]
//                                    [--no-cost] [--program PATH] [--save FILE.wav]
// It prints, in order:
//   - key -> onset while typing (a key every 150 ms);
//   - the idle cost: the program's and the server's share of one core from 10 to 30 s after
//     the last key, their thread wake-ups, the sink's state, then a key recorded with parec;
//   - key -> onset for the first key after each idle period (--rounds keys each).
// The recording does not keep the sink awake, so the first key after an idle really finds
// it suspended. Onsets are upper bounds: they include the monitor's and the recorder's delay.
// --save writes what the sink played while it ran, to listen to.
#include "audio/wavfile.h"
#include "desktop.h"
#include "monitorrecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace e2e;

namespace {

constexpr float kOnsetLevel = 0.01f;

struct Options {
    int typing = 20;
    std::vector<int> idles{1, 10, 60, 300};
    int rounds = 3;
    bool cost = true;
    QString program;
    std::string save;
};

std::vector<int> parseList(const char* text) {
    std::vector<int> out;
    for (const QString& part : QString::fromLatin1(text).split(u',', Qt::SkipEmptyParts)) {
        out.push_back(part.toInt());
    }
    return out;
}

// Processor time of a process, all its threads, in seconds; and the context switches of its
// threads (each is a wake-up of some thread).
struct Usage {
    double cpuSeconds = 0;
    long switches = 0;
};

Usage usageOf(qint64 pid) {
    Usage u;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which ends with the last ')': state is field 3,
        // utime 14 and stime 15.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12) {
            u.cpuSeconds =
                static_cast<double>(f[11].toLongLong() + f[12].toLongLong()) / sysconf(_SC_CLK_TCK);
        }
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + u"/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:")) {
                u.switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
            }
        }
    }
    return u;
}

struct Figures {
    std::vector<double> ms;
    double longestMs = 0; // the longest a key's sound was heard, onset to end
    int silent = 0;       // keys with no onset within the window
};

// How long a key's sound was heard; a click lasts 50 ms, so much longer means it came
// in pieces.
struct Heard {
    double onsetMs;
    double lengthMs;
};

void print(const char* label, Figures f) {
    if (f.ms.empty()) {
        std::printf("%-22s no onset in %d keys\n", label, f.silent);
        return;
    }
    std::sort(f.ms.begin(), f.ms.end());
    const auto at = [&](double q) {
        return f.ms[static_cast<std::size_t>(q * static_cast<double>(f.ms.size() - 1))];
    };
    std::printf("%-22s %3zu keys  min %6.1f  median %6.1f  p90 %6.1f  max %6.1f ms  (heard for "
                "at most %.0f ms)",
                label, f.ms.size(), f.ms.front(), at(0.5), at(0.9), f.ms.back(), f.longestMs);
    if (f.silent > 0) {
        std::printf("  (%d without a sound)", f.silent);
    }
    std::printf("\n");
    std::fflush(stdout);
}

class Bench {
public:
    explicit Bench(Desktop& desktop)
        : desktop_(desktop) {}

    void record(MonitorRecorder* recorder) { recorder_ = recorder; }

    // One key and the time from it to the onset of its sound, within `window`.
    std::optional<Heard> key(std::chrono::milliseconds window = 400ms) {
        const auto pressed = Clock::now();
        desktop_.tap(next_++ % 2 == 0 ? keycode::A : keycode::B);
        last_ = Clock::now();
        QThread::msleep(static_cast<unsigned long>(window.count()));
        if (recorder_ == nullptr) {
            return std::nullopt;
        }
        const auto sound = recorder_->soundAfter(pressed, kOnsetLevel);
        if (!sound) {
            return std::nullopt;
        }
        using Ms = std::chrono::duration<double, std::milli>;
        return Heard{Ms(sound->onset - pressed).count(), Ms(sound->end - sound->onset).count()};
    }
    void note(Figures& f, std::optional<Heard> heard) {
        if (heard) {
            f.ms.push_back(heard->onsetMs);
            f.longestMs = std::max(f.longestMs, heard->lengthMs);
        } else {
            ++f.silent;
        }
    }
    // Waits until `seconds` have passed since the last key.
    void idleUntil(double seconds) {
        const auto until = last_ + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds));
        while (Clock::now() < until) {
            QThread::msleep(20);
        }
    }

private:
    Desktop& desktop_;
    MonitorRecorder* recorder_ = nullptr;
    int next_ = 0;
    Clock::time_point last_ = Clock::now();
};

// What parec hears of one key: the loudest sample of its recording around it.
float parecPeakOfAKey(Desktop& desktop, const QString& server) {
    SinkRecorder parec(server);
    parec.start();
    // An idle null sink sleeps for up to 2 s between renders, and serves a new recording
    // only when it next wakes: wait for the recording to flow before the key.
    waitUntil([&] { return !parec.take().empty(); }, 5s);
    desktop.tap(keycode::L);
    QThread::msleep(1000);
    return peak(parec.stop());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--typing" && more) {
            o.typing = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--idle" && more) {
            o.idles = parseList(argv[++i]);
        } else if (a == "--rounds" && more) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-cost") {
            o.cost = false;
        } else if (a == "--program" && more) {
            o.program = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--save" && more) {
            o.save = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_key_to_sound [--typing N] [--idle S,S,...] [--rounds N] "
                         "[--no-cost] [--program PATH] [--save FILE.wav]\n");
            return 2;
        }
    }

    std::string error;
    Desktop desktop;
    if (!desktop.start(error)) {
        std::fprintf(stderr, "desktop: %s\n", error.c_str());
        return 1;
    }
    SoundServer sound;
    if (!sound.start(error, true)) {
        std::fprintf(stderr, "sound server: %s\n", error.c_str());
        return 1;
    }
    const QString server = sound.address();

    QTemporaryDir runtime;
    QTemporaryDir config;
    Program program(desktop, runtime.path(), config.path());
    program.setEnvironment(QStringLiteral("PULSE_SERVER"), server);
    if (!o.program.isEmpty()) {
        program.setCommand(o.program, {});
    }
    if (!program.start(error)) {
        std::fprintf(stderr, "program: %s\n", error.c_str());
        return 1;
    }
    program.invoke(QStringLiteral("set_sound"), {{QStringLiteral("style"), QStringLiteral("click")},
                                                 {QStringLiteral("volume"), 1.0}});
    QThread::msleep(1500); // bank rendered, stream open

    Bench bench(desktop);
    bench.key(); // the first key after start-up is not what this measures

    // Measured with nobody recording: a recorder sets the sink's period while it runs.
    if (o.cost) {
        const qint64 pids[] = {program.process().processId(), sound.pid()};
        bench.idleUntil(10);
        const QString stateAt10 = sound.sinkState();
        const Usage before[] = {usageOf(pids[0]), usageOf(pids[1])};
        bench.idleUntil(20);
        const QString stateAt20 = sound.sinkState();
        bench.idleUntil(30);
        const Usage after[] = {usageOf(pids[0]), usageOf(pids[1])};
        const QString stateAt30 = sound.sinkState();
        const double share[] = {(after[0].cpuSeconds - before[0].cpuSeconds) / 20 * 100,
                                (after[1].cpuSeconds - before[1].cpuSeconds) / 20 * 100};
        std::printf("idle 10-30 s after a key: program %.2f %% of a core (%.1f wake-ups/s), "
                    "sound server %.2f %% (%.1f wake-ups/s), together %.2f %%; sink %s at 10 s, "
                    "%s at 20 s, %s at 30 s\n",
                    share[0], static_cast<double>(after[0].switches - before[0].switches) / 20,
                    share[1], static_cast<double>(after[1].switches - before[1].switches) / 20,
                    share[0] + share[1], qPrintable(stateAt10), qPrintable(stateAt20),
                    qPrintable(stateAt30));
        const float peak = parecPeakOfAKey(desktop, server);
        std::printf("then a key, recorded with parec: peak %.3f (%s)\n", peak,
                    peak > 0.05f ? "it sounds" : "SILENT");
        std::fflush(stdout);
        QThread::msleep(500);
    }

    MonitorRecorder recorder;
    if (!recorder.start(server.toStdString(), "test.monitor", error)) {
        std::fprintf(stderr, "recorder: %s\n", error.c_str());
        return 1;
    }
    bench.record(&recorder);
    std::printf("key -> sound onset (ms)\n");
    if (o.typing > 0) {
        Figures typing;
        for (int i = 0; i < o.typing; ++i) {
            bench.note(typing, bench.key(150ms));
        }
        print("while typing (150 ms)", typing);
    }

    for (const int seconds : o.idles) {
        Figures f;
        QStringList states;
        for (int r = 0; r < o.rounds; ++r) {
            bench.idleUntil(seconds);
            states << sound.sinkState();
            bench.note(f, bench.key(std::chrono::milliseconds(1500)));
        }
        const QByteArray label = QStringLiteral("after %1 s idle").arg(seconds).toLatin1();
        print(label.constData(), f);
        std::printf("%-22s sink before each key: %s\n", "", qPrintable(states.join(u", ")));
    }

    program.invoke(QStringLiteral("quit_app"));
    program.process().waitForFinished(5000);
    if (!o.save.empty() && !lumatap::audio::writeWav(o.save, recorder.samples())) {
        std::fprintf(stderr, "cannot write %s\n", o.save.c_str());
        return 1;
    }
    return 0;
}
