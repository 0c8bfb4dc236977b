// What the real program costs while someone types: its own processor time and memory on a
// private 1920x1080 desktop with a compositor, keys injected at a steady rate.
//
//   build/dev/bin/bench_typing [--program PATH] [--style ID|all] [--rate KEYS_PER_S]
//                              [--seconds S] [--sample S] [--warmup S] [--sound ID]
//                              [--breakdown]
//
// Prints the processor share of one core while typing and while idle afterwards, and a
// line per sample: resident and private memory (and of it what the program wrote), the
// band's frames a second (as the X server saw them drawn) and the processor share. At the
// end, whether the private memory written stayed flat, within 1 MiB, from the end of the
// warm-up on; the exit status is 3 when it did not. With --style all (a program with the test
// control needed: the dev build, or bench/typing/soak.sh's optimised one) every style is used once
// during the warm-up and then the styles take turns, each for an equal part of the rest; otherwise
// the style is stored before the start, so any build of the program will do (measure the release
// build: --program build/release/bin/lumatap).
//
// The program gets a private session bus, as on a desktop. --sound ID stores that typing
// sound and gives it a private sound server, so the audio road runs as on a desktop
// (without it no device opens and the key road is silent).
// --breakdown prints where the resident memory lies 3 s after the windows appeared
// (libraries, fonts, heap, window buffers ...), after closing the settings window and at the
// end; with --seconds 0 nothing is typed.
#include "desktop.h"
#include "framecounter.h"
#include "overlay/catalogue.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

// Letters across the keyboard, a space every eighth key (X keycodes of a US layout).
constexpr unsigned kKeys[] = {38, 39, 40, 41, 44, 45, 46, 65, 24, 33, 52, 58, 10, 19, 65, 43};

struct Options {
    QString program = QStringLiteral(LUMATAP_BIN);
    QString style = QStringLiteral("equalizer");
    double rate = 8;
    double seconds = 30;
    double sample = 10;
    double warmup = 60;
    QString sound; // empty: no sound server, no stored sound
    bool breakdown = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--breakdown") {
            o.breakdown = true;
            --i; // takes no value
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench_typing: %s needs a value\n", name.c_str());
            std::exit(2);
        }
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == "--program") {
            o.program = value;
        } else if (name == "--style") {
            o.style = value;
        } else if (name == "--rate") {
            o.rate = value.toDouble();
        } else if (name == "--seconds") {
            o.seconds = value.toDouble();
        } else if (name == "--sample") {
            o.sample = value.toDouble();
        } else if (name == "--warmup") {
            o.warmup = value.toDouble();
        } else if (name == "--sound") {
            o.sound = value;
        } else {
            std::fprintf(stderr, "bench_typing: unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    if (!(o.rate > 0) || !(o.seconds >= 0) || !(o.sample > 0) || !(o.warmup >= 0)) {
        std::fprintf(stderr, "bench_typing: rate and sample must be positive, seconds and "
                             "warmup not negative\n");
        std::exit(2);
    }
    return o;
}

// In MiB. Private counts the pages no other process maps, so a library's clean pages turn
// private when the last other program using it exits; the pages the program wrote itself
// (private dirty: heap, stacks, buffers) change only with what it does, the measure of a
// leak.
struct MemoryUse {
    double rss = -1;
    double priv = -1;
    double written = -1;
};

MemoryUse memoryMiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    MemoryUse m{0, 0, 0};
    for (const QByteArray& line : f.readAll().split('\n')) {
        const auto value = [&] { return line.simplified().split(' ').value(1).toDouble() / 1024; };
        if (line.startsWith("Rss:")) {
            m.rss = value();
        } else if (line.startsWith("Private_Clean:")) {
            m.priv += value();
        } else if (line.startsWith("Private_Dirty:")) {
            m.priv += value();
            m.written = value();
        }
    }
    return m;
}

// Where the resident memory lies, from /proc/PID/smaps: mappings grouped by what they hold.
// A shared library counts with the pages this process has touched, as `Rss` does.
void printBreakdown(qint64 pid, const char* when) {
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        std::printf("no smaps for %lld\n", static_cast<long long>(pid));
        return;
    }
    // First match wins.
    static const std::pair<const char*, QRegularExpression> kGroups[] = {
        {"the program", QRegularExpression(QStringLiteral("/lumatap$"))},
        {"Qt plugins", QRegularExpression(QStringLiteral("/qt6/plugins/"))},
        {"TLS (OpenSSL)", QRegularExpression(QStringLiteral("libssl|libcrypto"))},
        {"Qt libraries", QRegularExpression(QStringLiteral("libQt6"))},
        {"ICU", QRegularExpression(QStringLiteral("libicu"))},
        {"SDL2 and what it links",
         QRegularExpression(QStringLiteral("SDL2|pulse|asound|sndfile|FLAC|vorbis|opus|ogg|mpg123|"
                                           "mp3lame|samplerate|asyncns|wayland|decor|gbm|drm"))},
        {"X11 and xcb libraries",
         QRegularExpression(QStringLiteral("/libX|/libxcb|/libxkb|/libICE|/libSM"))},
        {"C and C++ runtime",
         QRegularExpression(
             QStringLiteral("/libc\\.so|/libm\\.so|libstdc\\+\\+|libgcc_s|ld-linux|libpthread"))},
        {"CJK font files", QRegularExpression(QStringLiteral("/fonts/.*CJK"))},
        {"other font files", QRegularExpression(QStringLiteral("/fonts/"))},
        {"fontconfig cache", QRegularExpression(QStringLiteral("fontconfig"))},
        {"other libraries", QRegularExpression(QStringLiteral("\\.so"))},
        {"window buffers (X11 shared memory)",
         QRegularExpression(QStringLiteral("^/memfd:|^/SYSV|^/dev/shm"))},
        {"heap (main arena)", QRegularExpression(QStringLiteral("^\\[heap\\]$"))},
        {"anonymous (thread arenas, stacks, large blocks)",
         QRegularExpression(QStringLiteral("^$"))},
    };
    struct Sum {
        double rss = 0;
        double priv = 0;
    };
    std::vector<Sum> sums(std::size(kGroups) + 1); // the last: everything else
    Sum total;
    std::size_t group = sums.size() - 1;
    static const QRegularExpression kHeader(
        QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+\\s*(.*)$"));
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto m = kHeader.match(line); m.hasMatch()) {
            const QString path = m.captured(1).trimmed();
            group = sums.size() - 1;
            for (std::size_t g = 0; g < std::size(kGroups); ++g) {
                if (kGroups[g].second.match(path).hasMatch()) {
                    group = g;
                    break;
                }
            }
            continue;
        }
        const double kib = line.simplified().section(u' ', 1, 1).toDouble();
        if (line.startsWith(u"Rss:")) {
            sums[group].rss += kib / 1024;
            total.rss += kib / 1024;
        } else if (line.startsWith(u"Private_Clean:") || line.startsWith(u"Private_Dirty:")) {
            sums[group].priv += kib / 1024;
            total.priv += kib / 1024;
        }
    }
    std::printf("memory %s (MiB)\n%-48s %9s %9s\n", when, "", "resident", "private");
    std::vector<std::size_t> order(sums.size());
    for (std::size_t g = 0; g < order.size(); ++g) {
        order[g] = g;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return sums[a].rss > sums[b].rss; });
    for (std::size_t g : order) {
        if (sums[g].rss >= 0.005) {
            std::printf("%-48s %9.2f %9.2f\n", g < std::size(kGroups) ? kGroups[g].first : "other",
                        sums[g].rss, sums[g].priv);
        }
    }
    std::printf("%-48s %9.2f %9.2f\n", "total", total.rss, total.priv);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const Options o = parse(argc, argv);
    const bool allStyles = o.style == QLatin1String("all");

    std::string error;
    Desktop desktop;
    if (!desktop.start(error)) {
        std::fprintf(stderr, "desktop: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir runtime;
    QTemporaryDir config;
    QJsonObject stored;
    if (!allStyles) {
        stored.insert(QStringLiteral("style"), o.style);
    }
    SoundServer sound;
    if (!o.sound.isEmpty()) {
        if (!sound.start(error)) {
            std::fprintf(stderr, "sound server: %s\n", error.c_str());
            return 1;
        }
        stored.insert(QStringLiteral("sound"), o.sound);
    }
    writeStoredSettings(config.path(), stored);
    // A desktop has a session bus; without one the program's D-Bus connection would fork
    // an autolaunch helper during start-up, and a fork halves what smaps counts as private.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    QString busAddress;
    if (bus.waitForStarted(5000) && bus.waitForReadyRead(5000)) {
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
    }
    const auto stopBus = qScopeGuard([&] {
        bus.kill();
        bus.waitForFinished();
    });
    if (busAddress.isEmpty()) {
        std::fprintf(stderr, "no session bus (dbus-daemon)\n");
        return 1;
    }
    Program program(desktop, runtime.path(), config.path());
    program.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    if (!o.sound.isEmpty()) {
        program.setEnvironment(QStringLiteral("PULSE_SERVER"), sound.address());
    }
    if (allStyles) {
        program.setCommand(o.program, {});
        if (!program.start(error)) {
            std::fprintf(stderr, "program: %s (--style all needs the test control)\n",
                         error.c_str());
            return 1;
        }
    } else {
        program.process().setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), desktop.display());
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
            if (!o.sound.isEmpty()) {
                env.insert(QStringLiteral("PULSE_SERVER"), sound.address());
            }
            return env;
        }());
        program.process().start(o.program, {});
        if (!program.process().waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(o.program));
            return 1;
        }
    }
    const qint64 pid = program.process().processId();
    // Started: both windows on screen (a loaded machine may take a while), then settled.
    const bool shown = waitUntil(
        [&] {
            int windows = 0;
            for (const auto& w : desktop.windows("Lumatap")) {
                windows += w.viewable && (w.width == 440 || w.width == Desktop::kWidth) ? 1 : 0;
            }
            return windows >= 2;
        },
        30s);
    if (!shown) {
        std::fprintf(stderr, "the program's windows did not appear\n");
        return 1;
    }
    QThread::sleep(3);
    const MemoryUse start = memoryMiB(pid);
    std::printf("program %s, style %s, %.0f keys/s for %.0f s\n", qPrintable(o.program),
                qPrintable(o.style), o.rate, o.seconds);
    std::printf("after start: resident %.1f MiB, private %.1f MiB, written %.1f MiB\n", start.rss,
                start.priv, start.written);
    if (o.breakdown) {
        printBreakdown(pid, "3 s after the windows appeared");
        const auto settingsWindow = [&]() -> std::optional<Desktop::Window> {
            for (const auto& w : desktop.windows("Lumatap")) {
                if (w.viewable && w.width == 440 && w.height == 640) {
                    return w;
                }
            }
            return std::nullopt;
        };
        if (const auto w = settingsWindow()) {
            desktop.requestClose(w->id);
        }
        if (!waitUntil([&] { return !settingsWindow(); }, 10s)) {
            std::fprintf(stderr, "the settings window did not close\n");
            return 1;
        }
        QThread::sleep(2);
        printBreakdown(pid, "2 s after closing the settings window");
    }
    if (o.seconds == 0) {
        return 0;
    }
    std::optional<FrameCounter> frames;
    for (const auto& w : desktop.windows("Lumatap")) {
        if (w.width == Desktop::kWidth) {
            frames.emplace(desktop.display(), w.id);
        }
    }
    if (!frames || !frames->counting()) {
        std::fprintf(stderr, "cannot count the band's frames (no band window or no DAMAGE)\n");
        return 1;
    }
    std::printf("%8s %12s %12s %12s %10s %8s  %s\n", "t (s)", "resident", "private", "written",
                "frames/s", "cpu %", "style");

    // With every style, the warm-up uses each once; then they take turns.
    const double warmup = std::min(o.warmup, o.seconds);
    const auto styles = lumatap::overlay::builtinStyles();
    const auto styleCount = static_cast<int>(styles.size());
    const auto styleAt = [&](double t) {
        const double share = t < warmup ? t / warmup : (t - warmup) / (o.seconds - warmup);
        return std::min(static_cast<int>(share * styleCount), styleCount - 1);
    };
    const auto styleId = [&](int n) { return QString(styles[static_cast<std::size_t>(n)].id); };
    struct Sample {
        double t;
        double written;
    };
    std::vector<Sample> samples;
    const auto period = std::chrono::duration<double>(1.0 / o.rate);
    const auto t0 = Clock::now();
    const double cpu0 = processorSeconds(pid);
    double lastCpu = cpu0;
    std::uint64_t lastFrames = frames->frames();
    double nextSample = o.sample;
    int styleNo = -1;
    for (int i = 0;; ++i) {
        const double t = i / o.rate;
        if (t >= o.seconds) {
            break;
        }
        if (allStyles) {
            if (const int want = styleAt(t); want != styleNo) {
                styleNo = want;
                program.emit(QStringLiteral("settings"),
                             QJsonObject{{QStringLiteral("style"), styleId(styleNo)}});
            }
        }
        std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(i * period));
        desktop.tap(kKeys[static_cast<std::size_t>(i) % std::size(kKeys)]);
        if (t >= nextSample) {
            const double cpu = processorSeconds(pid);
            const std::uint64_t drawn = frames->frames();
            const MemoryUse m = memoryMiB(pid);
            std::printf("%8.0f %9.1f MiB %9.1f MiB %9.2f MiB %10.1f %8.1f  %s\n", t, m.rss, m.priv,
                        m.written, static_cast<double>(drawn - lastFrames) / o.sample,
                        100 * (cpu - lastCpu) / o.sample,
                        qPrintable(allStyles ? styleId(styleNo) : o.style));
            std::fflush(stdout);
            samples.push_back({t, m.written});
            lastCpu = cpu;
            lastFrames = drawn;
            nextSample += o.sample;
        }
    }
    const double busy = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu1 = processorSeconds(pid);
    QThread::sleep(4); // the band stops 3.2 s after the last key
    const double cpu2 = processorSeconds(pid);
    QThread::sleep(5);
    const double cpu3 = processorSeconds(pid);
    const MemoryUse end = memoryMiB(pid);
    std::printf("typing: %.1f %% of one core (%.2f s of processor time in %.1f s)\n",
                100 * (cpu1 - cpu0) / busy, cpu1 - cpu0, busy);
    std::printf("idle afterwards: %.2f %% of one core\n", 100 * (cpu3 - cpu2) / 5);
    std::printf("at the end: resident %.1f MiB, private %.1f MiB, written %.1f MiB (%+.1f MiB "
                "since the start)\n",
                end.rss, end.priv, end.written, end.written - start.written);
    if (o.breakdown) {
        printBreakdown(pid, "at the end");
    }
    // Flat: the private memory the program wrote within 1 MiB from the end of the warm-up on.
    std::vector<double> settled;
    for (const Sample& sample : samples) {
        if (sample.t >= warmup) {
            settled.push_back(sample.written);
        }
    }
    if (settled.empty()) {
        std::printf("no sample after the warm-up (%.0f s): no verdict\n", warmup);
        return 0;
    }
    const auto [lowest, highest] = std::minmax_element(settled.begin(), settled.end());
    const double low = *lowest;
    const double high = *highest;
    const bool flat = high - low <= 1.0;
    std::printf("private memory written, from %.0f s on: %.2f to %.2f MiB, a spread of %.2f MiB: "
                "%s\n",
                warmup, low, high, high - low, flat ? "flat" : "NOT flat (over 1 MiB)");
    return flat ? 0 : 3;
}
