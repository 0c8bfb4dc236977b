// Draws the application icon at every size the desktop asks for and writes the PNG
// files that are compiled into the program: `lumatap-make-icon OUTDIR`.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    // Night-blue tile.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 56, 56);
    QLinearGradient bg(0, 8, 0, 248);
    bg.setColorAt(0, QColor(0x1b, 0x22, 0x4d));
    bg.setColorAt(1, QColor(0x08, 0x0a, 0x1c));
    p.fillPath(tile, bg);

    // A soft glow behind the bars.
    QRadialGradient glow(128, 150, 120);
    glow.setColorAt(0, QColor(0x5b, 0x8c, 0xff, 110));
    glow.setColorAt(1, QColor(0x5b, 0x8c, 0xff, 0));
    p.fillPath(tile, glow);

    // Equalizer bars rising from a key row, coloured across the spectrum.
    const double heights[] = {0.42, 0.70, 1.0, 0.62, 0.36};
    const QColor tops[] = {QColor(0x3e, 0xe8, 0xff), QColor(0x4f, 0x9d, 0xff),
                           QColor(0x9b, 0x6b, 0xff), QColor(0xe0, 0x5c, 0xf0),
                           QColor(0xff, 0x6b, 0xa8)};
    const double barWidth = 26;
    const double gap = 12;
    const double left = 128 - (5 * barWidth + 4 * gap) / 2;
    const double base = 184;
    const double maxHeight = 128;
    for (int i = 0; i < 5; ++i) {
        const double x = left + i * (barWidth + gap);
        const double h = maxHeight * heights[i];
        QLinearGradient g(0, base - h, 0, base);
        g.setColorAt(0, tops[i]);
        QColor bottom = tops[i];
        bottom.setAlpha(70);
        g.setColorAt(1, bottom);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, base - h, barWidth, h), 8, 8);
        p.fillPath(bar, g);
        // Bright cap.
        p.fillRect(QRectF(x + 3, base - h + 2, barWidth - 6, 5), QColor(255, 255, 255, 200));
    }

    // The key row.
    QPainterPath keys;
    for (int i = 0; i < 5; ++i) {
        keys.addRoundedRect(QRectF(left + i * (barWidth + gap) - 2, base + 10, barWidth + 4, 26), 6,
                            6);
    }
    p.fillPath(keys, QColor(0xd8, 0xe2, 0xff, 220));
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumatap-make-icon OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = out.filePath(QStringLiteral("lumatap-%1.png").arg(size));
        if (!drawIcon(size).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
