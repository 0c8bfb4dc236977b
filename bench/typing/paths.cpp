// The band's cost on each of its roads to the screen, side by side: the X11 window (Xvfb
// with a window manager and a compositor) and the Wayland layer-shell surface (headless
// sway). Keys go to the band through the test control socket, the same way on both, so
// only the band differs: its frames and how they reach the screen.
//
//   build/dev/bin/bench_band_paths [--program PATH] [--rate KEYS_PER_S] [--seconds S]
//                                  [--style ID]
//
// The program needs the test control: the dev build, or bench/typing/soak.sh's optimised
// one. Prints, per road, the program's processor share of one core while typing and while
// idle afterwards, the band's frames a second while typing, and processor time per frame.
// Frames are counted as the X server sees them drawn (XDamage) on X11, and as the
// program's own Wayland connection commits them (WAYLAND_DEBUG, in a second run of the
// same length, so the logging costs the first run nothing) on the layer shell.
#include "desktop.h"
#include "framecounter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

using namespace e2e;

namespace {

// Across the keyboard: Q W E R T Y U I O P, A S D F, space.
constexpr int kKeys[] = {0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49,
                         0x4F, 0x50, 0x41, 0x53, 0x44, 0x46, 0x20};

struct Options {
    QString program = QStringLiteral(LUMATAP_BIN);
    QString style = QStringLiteral("equalizer");
    double rate = 8;
    double seconds = 20;
};

struct Result {
    double typing = -1; // % of one core
    double idle = -1;
    double frames = -1; // a second
};

enum class Road { X11, LayerShell };

std::optional<Result> measure(Road road, const Options& o, bool countCommits) {
    std::string error;
    Desktop desktop;
    if (!(road == Road::X11 ? desktop.start(error) : desktop.startSway(error))) {
        std::fprintf(stderr, "desktop: %s\n", error.c_str());
        return std::nullopt;
    }
    QTemporaryDir runtime;
    QTemporaryDir config;
    writeStoredSettings(config.path(), QJsonObject{{QStringLiteral("style"), o.style}});
    Program program(desktop, runtime.path(), config.path());
    program.setCommand(o.program, {QStringLiteral("--background")});
    const QString log = QDir(runtime.path()).filePath(QStringLiteral("wayland.log"));
    if (countCommits) {
        program.setEnvironment(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        program.outputTo(log);
    }
    if (!program.start(error)) {
        std::fprintf(stderr, "program: %s\n", error.c_str());
        return std::nullopt;
    }
    const qint64 pid = program.process().processId();
    std::optional<FrameCounter> frames;
    if (road == Road::X11) {
        waitUntil(
            [&] {
                for (const auto& w : desktop.windows("Lumatap")) {
                    if (w.viewable && w.width == Desktop::kWidth) {
                        frames.emplace(desktop.display(), w.id);
                        return true;
                    }
                }
                return false;
            },
            20s);
        if (!frames || !frames->counting()) {
            std::fprintf(stderr, "cannot count the band's frames\n");
            return std::nullopt;
        }
    }
    QThread::sleep(3);
    const auto commits = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count(".commit()") : 0;
    };
    const std::uint64_t frames0 = frames ? frames->frames() : 0;
    const qsizetype commits0 = countCommits ? commits() : 0;
    const auto period = std::chrono::duration<double>(1.0 / o.rate);
    const auto t0 = Clock::now();
    const double cpu0 = processorSeconds(pid);
    for (int i = 0; i < static_cast<int>(o.rate * o.seconds); ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(i * period));
        program.emit(QStringLiteral("key"), kKeys[static_cast<std::size_t>(i) % std::size(kKeys)]);
    }
    const double busy = std::chrono::duration<double>(Clock::now() - t0).count();
    Result r;
    r.typing = 100 * (processorSeconds(pid) - cpu0) / busy;
    if (frames) {
        r.frames = static_cast<double>(frames->frames() - frames0) / busy;
    }
    if (countCommits) {
        r.frames = static_cast<double>(commits() - commits0) / busy;
    }
    QThread::sleep(4); // the band stops 3.2 s after the last key
    const double idle0 = processorSeconds(pid);
    QThread::sleep(5);
    r.idle = 100 * (processorSeconds(pid) - idle0) / 5;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == "--program") {
            o.program = value;
        } else if (name == "--rate") {
            o.rate = value.toDouble();
        } else if (name == "--seconds") {
            o.seconds = value.toDouble();
        } else if (name == "--style") {
            o.style = value;
        } else {
            std::fprintf(stderr, "bench_band_paths: unknown option %s\n", name.c_str());
            return 2;
        }
    }
    std::printf("program %s, style %s, %.0f keys/s for %.0f s\n", qPrintable(o.program),
                qPrintable(o.style), o.rate, o.seconds);
    std::printf("%-22s %10s %10s %10s %14s\n", "road", "typing %", "idle %", "frames/s",
                "ms per frame");
    const auto row = [](const char* name, const Result& r, double frames) {
        std::printf("%-22s %10.1f %10.2f %10.1f %14.2f\n", name, r.typing, r.idle, frames,
                    frames > 0 ? 10 * r.typing / frames : -1.0);
    };
    const std::optional<Result> x11 = measure(Road::X11, o, false);
    if (!x11) {
        return 1;
    }
    row("X11 window", *x11, x11->frames);
    const std::optional<Result> layer = measure(Road::LayerShell, o, false);
    const std::optional<Result> counted = measure(Road::LayerShell, o, true);
    if (!layer || !counted) {
        return 1;
    }
    // Frames from the second run; its own processor share carries the logging.
    row("layer-shell surface", *layer, counted->frames);
    return 0;
}
