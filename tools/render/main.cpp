// lumatap-render: draws the band as the program would, frame by frame at 60 Hz without a
// window, and writes the frames at chosen moments as PNG files.
//
//   lumatap-render --list-styles
//   lumatap-render --style ID [--theme ID] [--size WxH] [--dpr R] [--bottom] [--glow G]
//                  [--height-scale S] [--seed N] [--exact] [--simd SET] --keys "T:CODE,..."
//                  --at T[,T...] --out PATTERN
#include "core/bridge.h"
#include "overlay/bandfonts.h"
#include "overlay/catalogue.h"
#include "overlay/clock.h"
#include "overlay/overlayview.h"
#include "overlay/random.h"
#include "render/bandcanvas.h"
#include "render/simd/isa.h"
#include "settings/settings.h"
#include "settings/sharedstore.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace lumatap;

namespace {

constexpr double kFramePeriod = 1.0 / 60;
// The bitmap, not the options one by one: the painter's coordinates reach 32767, and 64 Mpx
// (256 MiB, the largest logical band at ratio 1) bounds the memory of the bitmap and of the
// blur scratch layers that follow its size.
constexpr int kMaxBitmapSide = 32767;
constexpr qint64 kMaxBitmapPixels = qint64{16384} * 4096;

QStringList styleIds() {
    QStringList ids;
    for (const overlay::StyleEntry& style : overlay::builtinStyles()) {
        ids << QString(style.id);
    }
    return ids;
}

struct Key {
    double t = 0;
    std::uint32_t code = 0;
};

struct Job {
    settings::Settings settings = settings::Settings::defaults(settings::DefaultSet::Overlay);
    double w = 1920;
    double h = 120;
    double ratio = 1;
    std::uint64_t seed = 1;
    bool exact = false;
    render::simd::Isa simd = render::simd::Isa::Avx2;
    std::vector<Key> keys;
    std::vector<double> at;
    QString out;
};

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "lumatap-render: %s\n", qPrintable(message));
    std::exit(2);
}

double number(const QString& option, const QString& text, double min, double max) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max) {
        fail(QStringLiteral("--%1: expected a number from %2 to %3, got \"%4\"")
                 .arg(option)
                 .arg(min)
                 .arg(max)
                 .arg(text));
    }
    return v;
}

std::uint32_t keyCode(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const uint v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toUInt(&ok, 16)
                                                                          : t.toUInt(&ok, 10);
    if (!ok || v > 255) {
        fail(QStringLiteral("--keys: \"%1\" is not a virtual-key code 0..255").arg(text));
    }
    return v;
}

Job parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the overlay band to PNG files."));
    const QCommandLineOption style(QStringLiteral("style"), QStringLiteral("Style id."),
                                   QStringLiteral("ID"));
    const QCommandLineOption theme(QStringLiteral("theme"), QStringLiteral("Theme id."),
                                   QStringLiteral("ID"), QStringLiteral("spectral"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Band size, logical."),
                                  QStringLiteral("WxH"), QStringLiteral("1920x120"));
    const QCommandLineOption dpr(QStringLiteral("dpr"), QStringLiteral("Device pixel ratio."),
                                 QStringLiteral("R"), QStringLiteral("1"));
    const QCommandLineOption bottom(QStringLiteral("bottom"),
                                    QStringLiteral("Band at the bottom of the screen."));
    const QCommandLineOption glow(QStringLiteral("glow"), QStringLiteral("Glow setting."),
                                  QStringLiteral("G"), QStringLiteral("1"));
    const QCommandLineOption heightScale(QStringLiteral("height-scale"),
                                         QStringLiteral("Height setting."), QStringLiteral("S"),
                                         QStringLiteral("1"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption keys(QStringLiteral("keys"),
                                  QStringLiteral("Key presses: seconds:code, comma separated."),
                                  QStringLiteral("T:CODE,..."));
    const QCommandLineOption at(QStringLiteral("at"), QStringLiteral("Frame times, seconds."),
                                QStringLiteral("T[,T...]"));
    const QCommandLineOption out(
        QStringLiteral("out"),
        QStringLiteral("Output file; %t is replaced by the frame time in milliseconds."),
        QStringLiteral("PATTERN"));
    const QCommandLineOption exact(
        QStringLiteral("exact"),
        QStringLiteral("Blur layers at full resolution with the exact Gaussian (slow)."));
    const QCommandLineOption simd(
        QStringLiteral("simd"),
        QStringLiteral("The widest instruction set the pixel loops may use: scalar, sse2 or avx2 "
                       "(the same pixels; for measuring)."),
        QStringLiteral("SET"), QStringLiteral("avx2"));
    parser.addOptions(
        {style, theme, size, dpr, bottom, glow, heightScale, seed, exact, simd, keys, at, out});
    const QCommandLineOption listStyles(QStringLiteral("list-styles"),
                                        QStringLiteral("Print the style ids, one a line."));
    parser.addOption(listStyles);
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(0);
    }
    if (parser.isSet(listStyles)) {
        std::fputs(qPrintable(styleIds().join(u'\n') + u'\n'), stdout);
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    }
    for (const QCommandLineOption* required : {&style, &keys, &at, &out}) {
        if (!parser.isSet(*required)) {
            fail(QStringLiteral("--%1 is required").arg(required->names().first()));
        }
    }
    for (const QCommandLineOption* single :
         {&style, &theme, &size, &dpr, &glow, &heightScale, &seed, &simd, &keys, &at, &out}) {
        if (parser.values(*single).size() > 1) {
            fail(QStringLiteral("--%1 is given more than once").arg(single->names().first()));
        }
    }

    Job job;
    job.settings.style = parser.value(style);
    if (overlay::findStyle(overlay::builtinStyles(), job.settings.style) == nullptr) {
        fail(QStringLiteral("--style: unknown style \"%1\" (one of %2)")
                 .arg(job.settings.style, styleIds().join(QStringLiteral(", "))));
    }
    job.settings.theme = parser.value(theme);
    QStringList themeIds;
    for (const themes::Theme& t : themes::ThemeRegistry().listThemes()) {
        themeIds << t.id;
    }
    if (!themeIds.contains(job.settings.theme)) {
        fail(QStringLiteral("--theme: unknown theme \"%1\" (one of %2)")
                 .arg(job.settings.theme, themeIds.join(QStringLiteral(", "))));
    }
    const QStringList wh = parser.value(size).split(QLatin1Char('x'));
    bool okW = false;
    bool okH = false;
    if (wh.size() == 2) {
        job.w = wh[0].toInt(&okW);
        job.h = wh[1].toInt(&okH);
    }
    if (!okW || !okH || job.w < 1 || job.h < 1 || job.w > 16384 || job.h > 4096) {
        fail(QStringLiteral("--size: expected WxH in logical units (at most 16384x4096), got "
                            "\"%1\"")
                 .arg(parser.value(size)));
    }
    job.ratio = number(QStringLiteral("dpr"), parser.value(dpr), 0.25, 8);
    const QSize bitmap = render::BandCanvas::bitmapSize(job.w, job.h, job.ratio);
    if (bitmap.width() > kMaxBitmapSide || bitmap.height() > kMaxBitmapSide ||
        qint64{bitmap.width()} * bitmap.height() > kMaxBitmapPixels) {
        fail(QStringLiteral("--size %1 at --dpr %2 makes a %3x%4 bitmap; at most %5 pixels a "
                            "side and %6 pixels in all")
                 .arg(parser.value(size), parser.value(dpr))
                 .arg(bitmap.width())
                 .arg(bitmap.height())
                 .arg(kMaxBitmapSide)
                 .arg(kMaxBitmapPixels));
    }
    job.settings.position = parser.isSet(bottom) ? QStringLiteral("bottom") : QStringLiteral("top");
    job.exact = parser.isSet(exact);
    const QString simdName = parser.value(simd);
    if (simdName == QLatin1String("scalar")) {
        job.simd = render::simd::Isa::Scalar;
    } else if (simdName == QLatin1String("sse2")) {
        job.simd = render::simd::Isa::Sse2;
    } else if (simdName != QLatin1String("avx2")) {
        fail(QStringLiteral("--simd: expected scalar, sse2 or avx2, got \"%1\"").arg(simdName));
    }
    job.settings.glow = number(QStringLiteral("glow"), parser.value(glow), 0, 10);
    job.settings.heightScale =
        number(QStringLiteral("height-scale"), parser.value(heightScale), 0, 10);
    bool okSeed = false;
    job.seed = parser.value(seed).toULongLong(&okSeed);
    if (!okSeed) {
        fail(QStringLiteral("--seed: expected a whole number, got \"%1\"").arg(parser.value(seed)));
    }

    for (const QString& item : parser.value(keys).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        if (parts.size() != 2) {
            fail(QStringLiteral("--keys: expected T:CODE, got \"%1\"").arg(item));
        }
        const Key key{number(QStringLiteral("keys"), parts[0], 0, 3600), keyCode(parts[1])};
        if (!job.keys.empty() && key.t < job.keys.back().t) {
            fail(QStringLiteral("--keys: presses must be in time order (\"%1\")").arg(item));
        }
        job.keys.push_back(key);
    }
    for (const QString& item : parser.value(at).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        job.at.push_back(number(QStringLiteral("at"), item, 0, 3600));
    }
    if (job.at.empty()) {
        fail(QStringLiteral("--at: no frame time given"));
    }
    std::sort(job.at.begin(), job.at.end());
    job.out = parser.value(out);
    if (job.out.isEmpty()) {
        fail(QStringLiteral("--out: empty file name"));
    }
    if (job.at.size() > 1 && !job.out.contains(QLatin1String("%t"))) {
        fail(QStringLiteral("--out: several --at times need %t in the name"));
    }
    return job;
}

// Frames run on a simulated display clock: a requested frame comes one period later.
class SimulatedDisplay final : public overlay::FrameRequester {
public:
    explicit SimulatedDisplay(const overlay::ManualClock& clock)
        : clock_(clock) {}
    void requestFrame() override { due_ = clock_.now() + kFramePeriod; }
    std::optional<double> due() const { return due_; }
    void taken() { due_.reset(); }

private:
    const overlay::ManualClock& clock_;
    std::optional<double> due_;
};

QString fileName(const Job& job, double t) {
    QString name = job.out;
    return name.replace(QLatin1String("%t"), QString::number(std::llround(t * 1000)));
}

int renderJob(const Job& job) {
    // The view reads its settings from a store, as it does in the program.
    QTemporaryDir storeDir;
    if (!storeDir.isValid()) {
        fail(QStringLiteral("cannot create a temporary folder"));
    }
    settings::SharedStore store(storeDir.path());
    if (!job.settings.store(store)) {
        fail(QStringLiteral("cannot write the temporary settings store"));
    }

    Bridge bridge;
    overlay::ManualClock clock;
    overlay::Random random(job.seed);
    overlay::OverlayView view(
        {.bridge = bridge, .store = &store, .clock = clock, .random = random});
    SimulatedDisplay display(clock);
    view.setFrameRequester(&display);
    view.setExactDrawing(job.exact);
    render::simd::limit(job.simd);
    view.start(job.w, job.h, job.ratio);
    // A bitmap, or a blur layer of its size, that could not be had: say so, rather than
    // write an empty or half-drawn frame.
    const auto checkMemory = [&] {
        if (view.canvas().outOfMemory()) {
            const QSize size = render::BandCanvas::bitmapSize(job.w, job.h, job.ratio);
            fail(QStringLiteral("out of memory drawing a %1x%2 bitmap (%3 MiB)")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(qint64{size.width()} * size.height() * 4 / (1024 * 1024)));
        }
    };
    checkMemory();

    auto runFramesBefore = [&](double t) {
        while (display.due() && *display.due() < t) {
            clock.set(*display.due());
            display.taken();
            view.frame();
            checkMemory();
        }
    };
    std::size_t nextKey = 0;
    for (const double shot : job.at) {
        // Keys at the moment of a shot are pressed before it is taken.
        while (nextKey < job.keys.size() && job.keys[nextKey].t <= shot) {
            runFramesBefore(job.keys[nextKey].t);
            clock.set(job.keys[nextKey].t);
            view.handleKey(static_cast<double>(job.keys[nextKey].code));
            ++nextKey;
        }
        runFramesBefore(shot);
        clock.set(shot);
        if (display.due()) {
            // A running loop shows the frame of this very moment; an idle one a clear band.
            display.taken();
            view.frame();
            checkMemory();
        }
        const QString name = fileName(job, shot);
        if (!view.canvas().image().save(name, "PNG")) {
            fail(QStringLiteral("cannot write \"%1\"").arg(name));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing is shown: the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Read before the application takes its own options (it would swallow --style).
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const Job job = parse(arguments);
    QGuiApplication app(argc, argv);
    lumatap::overlay::registerBandFonts();
    return renderJob(job);
}
