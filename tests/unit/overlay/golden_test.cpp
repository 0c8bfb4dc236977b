// Every style as lumatap-render draws it at fixed moments of one typed phrase, at 1x and 2x,
// on a top and a bottom band, held against the pictures kept in tests/golden/. A change to
// what a style draws fails here; when it is meant, scripts/golden.sh draws the pictures
// anew (look at them before committing them).
#include "canvasprobe.h"
#include "overlay/catalogue.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumatap::overlay {
namespace {

// "lumatap groove" at a steady 0.15 s a key: groove's notes, combo and space shock need the
// pace, and the phrase lights every other style across the keyboard.
const QString kKeys = QStringLiteral("0:0x4C,0.15:0x55,0.30:0x4D,0.45:0x41,0.60:0x54,0.75:0x41,"
                                     "0.90:0x50,1.05:0x20,1.20:0x47,1.35:0x52,1.50:0x4F,"
                                     "1.65:0x4F,1.80:0x56,1.95:0x45");
const QString kSize = QStringLiteral("480x120");

// Where the band sits and when it is looked at: early, mid-phrase and late while typing, and
// inside the idle fade after the last key. One moment at 2x and one at the bottom (a mirror
// image but for groove's words) keep the pictures in the tree small.
struct Placement {
    int ratio;
    bool bottom;
    std::vector<int> momentsMs;
};
const Placement kPlacements[] = {
    {1, false, {300, 1600, 4800}},
    {2, false, {300}},
    {1, true, {800}},
};

// The dev, release and sanitizer builds draw these to the bit, on four lanes and on eight; the
// room is for the C library's own choice of instructions (its sine and exponential may
// differ in the last bit between processors). A changed shape or colour is far beyond it.
constexpr double kMaxMean = 0.1;
constexpr int kMaxP999 = 2;

bool updating() {
    return qEnvironmentVariable("LUMATAP_GOLDEN_UPDATE") == QLatin1String("1");
}

QString pictureName(const QString& style, const Placement& p, int ms) {
    return QStringLiteral("%1-%2x-%3-%4.png")
        .arg(style)
        .arg(p.ratio)
        .arg(p.bottom ? QStringLiteral("bottom") : QStringLiteral("top"))
        .arg(ms);
}

// Draws the phrase for one placement; the frames land in `dir` as <ms>.png.
bool render(const QString& style, const Placement& p, const QString& dir, QString& error) {
    QStringList at;
    for (const int ms : p.momentsMs) {
        at << QString::number(ms / 1000.0);
    }
    QStringList args = {QStringLiteral("--style"), style,
                        QStringLiteral("--keys"),  kKeys,
                        QStringLiteral("--size"),  kSize,
                        QStringLiteral("--dpr"),   QString::number(p.ratio),
                        QStringLiteral("--seed"),  QStringLiteral("1"),
                        QStringLiteral("--at"),    at.join(u','),
                        QStringLiteral("--out"),   dir + QStringLiteral("/%t.png")};
    if (p.bottom) {
        args << QStringLiteral("--bottom");
    }
    QProcess tool;
    tool.start(QStringLiteral(LUMATAP_RENDER_TOOL), args);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        error = QString::fromLocal8Bit(tool.readAllStandardError());
        return false;
    }
    return true;
}

// Where the pixels differ, brighter the more: for a person to look at beside the frames.
QImage differencePicture(const QImage& a, const QImage& b) {
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(pa.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const int v = std::min(255, 8 * probe::pixelDifference(pa.pixel(x, y), pb.pixel(x, y)));
            out.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return out;
}

std::vector<std::string> styleIds() {
    std::vector<std::string> ids;
    for (const StyleEntry& e : builtinStyles()) {
        ids.emplace_back(e.id.data(), e.id.size());
    }
    return ids;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, FramesMatchThePicturesInTheTree) {
    const QString style = QString::fromStdString(GetParam());
    const QDir golden(QStringLiteral(LUMATAP_GOLDEN_DIR));
    ASSERT_TRUE(golden.exists()) << "no folder " << golden.path().toStdString();
    const QDir failures(QDir::current().filePath(QStringLiteral("golden-failures")));
    for (const Placement& p : kPlacements) {
        QTemporaryDir frames;
        QString error;
        ASSERT_TRUE(render(style, p, frames.path(), error)) << error.toStdString();
        for (const int ms : p.momentsMs) {
            const QString name = pictureName(style, p, ms);
            const QImage drawn(frames.filePath(QStringLiteral("%1.png").arg(ms)));
            ASSERT_FALSE(drawn.isNull()) << name.toStdString();
            if (updating()) {
                // The strongest compression: these files live in git.
                ASSERT_TRUE(drawn.save(golden.filePath(name), "PNG", 0)) << name.toStdString();
                continue;
            }
            const QImage kept(golden.filePath(name));
            ASSERT_FALSE(kept.isNull()) << "no picture " << golden.filePath(name).toStdString()
                                        << "; scripts/golden.sh draws it";
            ASSERT_EQ(drawn.size(), kept.size()) << name.toStdString();
            const probe::Difference d = probe::compare(drawn, kept);
            if (d.mean <= kMaxMean && d.p999 <= kMaxP999) {
                continue;
            }
            failures.mkpath(QStringLiteral("."));
            const QString base = failures.filePath(name.chopped(4));
            drawn.save(base + QStringLiteral("-drawn.png"));
            differencePicture(drawn, kept).save(base + QStringLiteral("-difference.png"));
            ADD_FAILURE() << name.toStdString() << ": " << d.lit << " pixels lit, mean "
                          << QString::number(d.mean, 'f', 3).toStdString() << " (at most "
                          << kMaxMean << "), p99.9 " << d.p999 << " (at most " << kMaxP999
                          << "); drawn and difference in " << base.toStdString() << "-*.png";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, Golden, ::testing::ValuesIn(styleIds()),
                         [](const auto& param) { return param.param; });

} // namespace
} // namespace lumatap::overlay
