#include "render/bandcanvas.h"
#include "render/blur.h"
#include "render/colour.h"
#include "render/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace lumatap::render {
namespace {

constexpr double kPi = std::numbers::pi;

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Premultiplied pixel as stored.
QRgb px(const QImage& img, int x, int y) {
    return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x];
}
int alpha(const QImage& img, int x, int y) {
    return qAlpha(px(img, x, y));
}

// Draws on a fresh transparent image of the given logical size and ratio.
QImage render(int w, int h, qreal ratio, const std::function<void(Surface&)>& draw) {
    const QSize size = BandCanvas::bitmapSize(w, h, ratio);
    QImage img = blank(size.width(), size.height());
    Surface s;
    s.begin(&img, ratio);
    draw(s);
    s.end();
    return img;
}

int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = px(a, x, y);
            const QRgb q = px(b, x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

// The band set-up -----------------------------------------------------------------------

TEST(BandCanvas, BitmapFollowsTheDevicePixelRatio) {
    EXPECT_EQ(BandCanvas::bitmapSize(1001, 120, 1.5), QSize(1502, 180)); // 1501.5 rounds up
    EXPECT_EQ(BandCanvas::bitmapSize(1920, 120, 1), QSize(1920, 120));
    EXPECT_EQ(BandCanvas::bitmapSize(100.5, 10.25, 2), QSize(201, 21));
    EXPECT_EQ(BandCanvas::bitmapSize(300, 120, 0), QSize(300, 120)); // no ratio: 1

    BandCanvas canvas;
    canvas.resize(1001, 120, 1.5);
    EXPECT_EQ(canvas.image().size(), QSize(1502, 180));
    // A line 1.5 units wide covers 2.25 device pixels.
    Surface& s = canvas.beginFrame(false);
    s.setStrokeStyle(QColor(255, 255, 255));
    s.setLineWidth(1.5);
    s.beginPath();
    s.moveTo(0, 50.2);
    s.lineTo(1001, 50.2);
    s.stroke();
    canvas.endFrame();
    double covered = 0;
    for (int y = 0; y < 180; ++y) {
        covered += alpha(canvas.image(), 500, y) / 255.0;
    }
    EXPECT_NEAR(covered, 2.25, 0.02);

    // Resizing discards the content.
    canvas.resize(1001, 120, 1.5);
    EXPECT_EQ(alpha(canvas.image(), 500, 76), 0);
}

TEST(BandCanvas, BottomBandFlipsRows) {
    for (bool bottom : {false, true}) {
        BandCanvas canvas;
        canvas.resize(40, 120, 1);
        Surface& s = canvas.beginFrame(bottom);
        s.setFillStyle(QColor(255, 255, 255));
        s.fillRect(10, 0, 6, 20);
        canvas.endFrame();
        const int first = bottom ? 100 : 0; // rows H - 20 to H at the bottom
        for (int y = 0; y < 120; ++y) {
            const bool covered = y >= first && y < first + 20;
            EXPECT_EQ(alpha(canvas.image(), 12, y), covered ? 255 : 0) << bottom << " row " << y;
        }
        EXPECT_EQ(alpha(canvas.image(), 9, first + 5), 0);
        EXPECT_EQ(alpha(canvas.image(), 15, first + 5), 255);
        EXPECT_EQ(alpha(canvas.image(), 16, first + 5), 0);
    }
}

TEST(BandCanvas, FramesStartCleared) {
    BandCanvas canvas;
    canvas.resize(50, 30, 2);
    Surface& s = canvas.beginFrame(false);
    s.setFillStyle(QColor(255, 0, 0));
    s.fillRect(0, 0, 50, 30);
    canvas.endFrame();
    EXPECT_EQ(alpha(canvas.image(), 40, 40), 255);
    canvas.beginFrame(true);
    canvas.endFrame();
    EXPECT_EQ(alpha(canvas.image(), 40, 40), 0);
    canvas.beginFrame(false).fillRect(0, 0, 10, 10);
    canvas.endFrame();
    canvas.clear();
    EXPECT_EQ(alpha(canvas.image(), 5, 5), 0);
}

// The shape for a desktop without a compositor: what is opaque enough, in logical units,
// rounded out (by less than a unit) at a fractional ratio; faint pixels and a cleared band
// give nothing.
TEST(BandCanvas, OpaqueRegionHoldsWhatIsOpaqueEnough) {
    const QRegion opaque = QRegion(2, 1, 3, 3) + QRegion(10, 1, 2, 6);
    for (const qreal ratio : {1.0, 2.0, 1.5}) {
        SCOPED_TRACE(ratio);
        BandCanvas canvas;
        canvas.resize(20, 10, ratio);
        Surface& s = canvas.beginFrame(false);
        s.setFillStyle(QColor(255, 0, 0));
        s.fillRect(2, 1, 3, 3);
        s.fillRect(10, 1, 2, 6); // beside the first for three rows: one band, then its own
        s.setFillStyle(QColor(0, 0, 255, 60));
        s.fillRect(14, 0, 4, 10); // too faint to show over black
        canvas.endFrame();
        const QRegion shape = canvas.opaqueRegion(128);
        if (ratio == std::floor(ratio)) {
            EXPECT_EQ(shape, opaque);
        } else {
            EXPECT_TRUE((opaque - shape).isEmpty());
            const QRegion grown = QRegion(1, 0, 5, 5) + QRegion(9, 0, 4, 8);
            EXPECT_TRUE((shape - grown).isEmpty());
        }
        canvas.clear();
        EXPECT_TRUE(canvas.opaqueRegion(128).isEmpty());
    }
}

TEST(BandCanvas, TextFlippedBackAtItsAnchorReadsUpright) {
    // A style flips text back at its anchor under the bottom flip; the glyphs then look
    // exactly like the top band's, only placed at H - y.
    auto frame = [](bool bottom) {
        BandCanvas canvas;
        canvas.resize(160, 120, 1);
        Surface& s = canvas.beginFrame(bottom);
        s.setFont(900, true, 24, {QStringLiteral("sans-serif")});
        s.setTextAlign(TextAlign::Centre);
        s.setTextBaseline(TextBaseline::Middle);
        s.setFillStyle(QColor(255, 255, 255));
        s.save();
        s.translate(80, 30);
        if (bottom) {
            s.scale(1, -1);
        }
        s.fillText(QStringLiteral("GREAT"), 0, 0);
        s.restore();
        canvas.endFrame();
        return canvas.image().copy();
    };
    const QImage top = frame(false);
    const QImage bottom = frame(true);
    int ink = 0;
    int worst = 0;
    for (int y = 0; y + 60 < 120; ++y) { // the anchor moves from y 30 to y 90
        for (int x = 0; x < 160; ++x) {
            ink += alpha(top, x, y) > 0;
            worst = std::max(worst, std::abs(alpha(top, x, y) - alpha(bottom, x, y + 60)));
        }
    }
    EXPECT_GT(ink, 100);
    EXPECT_LE(worst, 1);
}

// Styles ---------------------------------------------------------------------------------

TEST(Surface, LinearGradientEndsAndUnpremultipliedInterpolation) {
    const QImage img = render(101, 4, 1, [](Surface& s) {
        Gradient g = Gradient::linear(20.5, 0, 80.5, 0);
        g.addColorStop(0, rgba(255, 0, 0, 0)).addColorStop(1, QColor(0, 0, 255));
        s.setFillStyle(g);
        s.fillRect(0, 0, 101, 4);
    });
    // Before the first and after the last stop the end colours continue.
    EXPECT_EQ(px(img, 3, 1), 0u);
    EXPECT_EQ(px(img, 97, 1), qRgba(0, 0, 255, 255));
    // Halfway: red and blue each at half, alpha half, not premultiplied red (which would be 0).
    const QRgb mid = px(img, 50, 1);
    EXPECT_NEAR(qAlpha(mid), 128, 2);
    EXPECT_NEAR(qRed(mid), 64, 2); // premultiplied 0.5 * 0.5
    EXPECT_NEAR(qBlue(mid), 64, 2);
    EXPECT_EQ(qGreen(mid), 0);
}

TEST(Surface, RadialGradientAndStopEdgeCases) {
    const QImage img = render(100, 40, 1, [](Surface& s) {
        Gradient g = Gradient::radial(20.5, 20.5, 15);
        g.addColorStop(0, QColor(255, 255, 255)).addColorStop(1, rgba(0, 255, 0, 0.5));
        s.setFillStyle(g);
        s.fillRect(0, 0, 41, 40);
        // Equal offsets: the colour jumps from the first stop to the last one there.
        Gradient jump = Gradient::linear(50, 0, 100, 0);
        jump.addColorStop(0.5, QColor(255, 0, 0))
            .addColorStop(0.5, QColor(0, 0, 255))
            .addColorStop(1.5, QColor(0, 255, 0)); // out of range: ignored
        s.setFillStyle(jump);
        s.fillRect(50, 0, 50, 10);
        // Degenerate gradients paint nothing.
        s.setFillStyle(Gradient::linear(60, 20, 60, 20).addColorStop(0, QColor(255, 0, 0)));
        s.fillRect(50, 20, 50, 20);
        s.setFillStyle(Gradient::radial(75, 30, 0).addColorStop(0, QColor(255, 0, 0)));
        s.fillRect(50, 20, 50, 20);
        s.setFillStyle(Gradient::linear(50, 0, 100, 0));
        s.fillRect(50, 20, 50, 20);
    });
    EXPECT_EQ(px(img, 20, 20), qRgba(255, 255, 255, 255));
    EXPECT_EQ(px(img, 1, 1), qRgba(0, 128, 0, 128)); // beyond the radius: the last stop
    EXPECT_EQ(px(img, 70, 5), qRgba(255, 0, 0, 255));
    EXPECT_EQ(px(img, 80, 5), qRgba(0, 0, 255, 255));
    EXPECT_EQ(alpha(img, 75, 30), 0);
}

// Soft dots: a gradient fading out from the centre.
Gradient softDot(qreal x, qreal y, qreal r, const QColor& c) {
    QColor mid = c;
    mid.setAlphaF(c.alphaF() * 0.55f);
    QColor rim = c;
    rim.setAlphaF(0);
    Gradient g = Gradient::radial(x, y, r);
    g.addColorStop(0, c).addColorStop(0.35, mid).addColorStop(1, rim);
    return g;
}

// Dots overlaid in one gradient paint what their circles filled one after another paint:
// drawn by the filler, and by Qt where the filler hands over (a path far wider than the
// image).
TEST(Surface, OverlaidRadialGradientsPaintAsTheirCirclesInTurn) {
    const std::array<std::pair<qreal, QColor>, 3> dots{{{1.0, hsb(200, 0.8, 1, 0.5)},
                                                        {0.6, hsb(200, 0.3, 1, 0.95)},
                                                        {0.2, rgba(255, 255, 255, 1)}}};
    for (const qreal ratio : {1.0, 1.5}) {
        for (const qreal r : {40.0, 700.0}) {
            const QPointF c(50, 50);
            const QImage apart = render(100, 100, ratio, [&](Surface& s) {
                for (const auto& [share, colour] : dots) {
                    s.setFillStyle(softDot(c.x(), c.y(), share * r, colour));
                    s.circle(c.x(), c.y(), share * r);
                    s.fill();
                }
            });
            const QImage stacked = render(100, 100, ratio, [&](Surface& s) {
                Gradient g = softDot(c.x(), c.y(), r, dots[0].second);
                for (std::size_t i = 1; i < dots.size(); ++i) {
                    g.overlay(softDot(c.x(), c.y(), dots[i].first * r, dots[i].second));
                }
                s.setFillStyle(g);
                if (r < 100) {
                    s.circle(c.x(), c.y(), r);
                } else {
                    // Its square: a path this wide goes to Qt.
                    s.beginPath();
                    s.moveTo(c.x() - r, c.y() - r);
                    s.lineTo(c.x() + r, c.y() - r);
                    s.lineTo(c.x() + r, c.y() + r);
                    s.lineTo(c.x() - r, c.y() + r);
                    s.closePath();
                }
                s.fill();
            });
            EXPECT_GT(alpha(stacked, 50, 50), 0);
            EXPECT_LE(maxDifference(apart, stacked), 3) << "ratio " << ratio << ", radius " << r;
        }
    }
    // An overlay is drawn within its own circle only; one that does not fit is ignored.
    const QImage img = render(100, 100, 1, [](Surface& s) {
        Gradient g = Gradient::radial(50, 50, 40);
        g.addColorStop(0, QColor(255, 0, 0));
        Gradient inner = Gradient::radial(50, 50, 20);
        inner.addColorStop(0, QColor(0, 0, 255));
        g.overlay(inner);
        g.overlay(Gradient::radial(51, 50, 10).addColorStop(0, QColor(0, 255, 0)));
        g.overlay(Gradient::radial(50, 50, 45).addColorStop(0, QColor(0, 255, 0)));
        g.overlay(Gradient::linear(0, 0, 100, 0).addColorStop(0, QColor(0, 255, 0)));
        s.setFillStyle(g);
        s.circle(50, 50, 40);
        s.fill();
    });
    EXPECT_EQ(px(img, 50, 50), qRgb(0, 0, 255));
    EXPECT_EQ(px(img, 50, 25), qRgb(255, 0, 0));
    EXPECT_EQ(px(img, 50, 88), qRgb(255, 0, 0));
}

TEST(Surface, AlphaAboveOneActsAsOne) {
    const QImage img = render(40, 10, 1, [](Surface& s) {
        s.setGlobalAlpha(1.5);
        s.setFillStyle(hsb(200, 0.5, 1, 1.35));
        s.fillRect(0, 0, 10, 10);
        s.setGlobalAlpha(0.5);
        s.setFillStyle(rgba(255, 255, 255, 0.5));
        s.fillRect(10, 0, 10, 10); // alphas multiply
        s.setGlobalAlpha(-1);
        s.fillRect(20, 0, 10, 10); // nothing
    });
    EXPECT_EQ(alpha(img, 5, 5), 255);
    EXPECT_NEAR(alpha(img, 15, 5), 64, 1);
    EXPECT_EQ(alpha(img, 25, 5), 0);
}

// State and transforms -------------------------------------------------------------------

TEST(Surface, SaveAndRestoreTheWholeState) {
    const QImage img = render(60, 20, 1, [](Surface& s) {
        s.setFillStyle(QColor(255, 0, 0));
        s.save();
        s.setFillStyle(QColor(0, 0, 255));
        s.setGlobalAlpha(0.2);
        s.translate(30, 0);
        s.setBlur(3);
        s.fillRect(0, 0, 5, 5);
        s.restore();
        s.fillRect(0, 10, 10, 10); // red, opaque, untranslated, sharp
        s.restore();               // unmatched: ignored
        s.fillRect(20, 10, 4, 4);
    });
    EXPECT_EQ(px(img, 5, 15), qRgba(255, 0, 0, 255));
    EXPECT_EQ(px(img, 0, 10), qRgba(255, 0, 0, 255));
    EXPECT_EQ(px(img, 21, 11), qRgba(255, 0, 0, 255));
    EXPECT_GT(qBlue(px(img, 32, 2)), 0);
    EXPECT_LT(alpha(img, 32, 2), 60);
}

TEST(Surface, TransformsApplyInLocalCoordinates) {
    const QImage img = render(100, 100, 1, [](Surface& s) {
        s.setFillStyle(QColor(255, 255, 255));
        s.translate(50, 50);
        s.rotate(kPi / 2); // +x turns toward +y
        s.fillRect(0, 0, 20, 4);
        s.scale(2, 1);
        s.fillRect(-10, 0, 5, 4); // rotated, then scaled along the rotated x
    });
    EXPECT_EQ(alpha(img, 48, 60), 255); // x 46..50, y 50..70
    EXPECT_EQ(alpha(img, 52, 60), 0);
    EXPECT_EQ(alpha(img, 48, 45), 0);
    EXPECT_EQ(alpha(img, 48, 35), 255); // y 30..40
    EXPECT_EQ(alpha(img, 48, 29), 0);
}

TEST(Surface, PathPointsKeepTheTransformTheyWereAddedUnder) {
    const QImage img = render(60, 60, 1, [](Surface& s) {
        s.setFillStyle(QColor(255, 255, 255));
        s.beginPath();
        s.moveTo(0, 0);
        s.lineTo(20, 0);
        s.translate(20, 20);
        s.lineTo(0, 0); // (20, 20) on the bitmap
        s.lineTo(-20, 0);
        s.fill();
    });
    EXPECT_EQ(alpha(img, 1, 15), 255);
    EXPECT_EQ(alpha(img, 21, 5), 0);
    EXPECT_EQ(alpha(img, 30, 30), 0);
}

// Fill and stroke ------------------------------------------------------------------------

TEST(Surface, StrokeCapsAndMitreLimit) {
    const QImage img = render(200, 80, 1, [](Surface& s) {
        s.setStrokeStyle(QColor(255, 255, 255));
        s.setLineWidth(6);
        s.beginPath();
        s.moveTo(10, 10);
        s.lineTo(40, 10);
        s.stroke(); // butt caps end at the points
        s.setLineCap(LineCap::Round);
        s.beginPath();
        s.moveTo(10, 30);
        s.lineTo(40, 30);
        s.stroke(); // round caps reach 3 beyond
        // Joins: a 30 degree corner keeps its mitre (ratio 3.9), a 10 degree one
        // (ratio 11.5 > 10) is bevelled.
        s.setLineCap(LineCap::Butt);
        for (double deg : {30.0, 10.0}) {
            const double th = deg * kPi / 180;
            const double x = deg > 20 ? 100 : 170;
            Path corner;
            corner.moveTo(x - 50, 70);
            corner.lineTo(x, 70);
            corner.lineTo(x - 50 * std::cos(th), 70 - 50 * std::sin(th));
            s.stroke(corner);
        }
    });
    EXPECT_EQ(alpha(img, 8, 10), 0);
    EXPECT_EQ(alpha(img, 11, 10), 255);
    EXPECT_GT(alpha(img, 8, 30), 200);
    EXPECT_EQ(alpha(img, 5, 30), 0);
    // The 30 degree mitre's tip lies 3 / sin 15 deg = 11.6 from the corner along the outer
    // bisector (0.97, 0.26); the 10 degree corner is cut flat right at the corner.
    EXPECT_GT(alpha(img, 108, 72), 0);
    EXPECT_EQ(alpha(img, 114, 74), 0);
    EXPECT_EQ(alpha(img, 175, 71), 0);
}

TEST(Surface, FillsTheCurrentAndStoredPathsNonZero) {
    Path ring;
    ring.arc(20, 20, 15, 0, 2 * kPi);
    ring.moveTo(28, 20);
    ring.arc(20, 20, 8, 0, 2 * kPi); // same winding: no hole
    const QImage img = render(80, 40, 1, [&](Surface& s) {
        s.setFillStyle(QColor(0, 255, 0));
        s.fill(ring);
        s.translate(40, 0);
        s.fill(ring); // a stored path follows the transform in force when it is filled
        s.circle(20, 20, 3);
        s.setFillStyle(QColor(255, 0, 0));
        s.fill();
    });
    EXPECT_EQ(px(img, 20, 20), qRgba(0, 255, 0, 255));
    EXPECT_EQ(px(img, 60, 14), qRgba(0, 255, 0, 255));
    EXPECT_EQ(px(img, 60, 20), qRgba(255, 0, 0, 255));
}

// circle() keeps a centre and a radius until something needs its path: drawn, moved,
// extended or stroked, it must come out as the same arc added to a path.
TEST(Surface, CircleActsAsItsArc) {
    const auto draw = [](bool circle) {
        return render(160, 40, 1, [circle](Surface& s) {
            const auto shape = [&](double x, double y, double r) {
                if (circle) {
                    s.circle(x, y, r);
                } else {
                    s.beginPath();
                    s.arc(x, y, r, 0, 2 * kPi);
                }
            };
            s.setFillStyle(QColor(255, 255, 255, 200));
            s.setStrokeStyle(QColor(0, 0, 255));
            s.setLineWidth(2);
            shape(15, 20, 10); // filled, then stroked
            s.fill();
            s.stroke();
            shape(45, 20, 10); // the transform moves before the fill
            s.translate(30, 0);
            s.fill();
            s.translate(-30, 0);
            shape(105, 15, 8); // extended
            s.lineTo(105, 38);
            s.fill();
            s.save();
            s.translate(130, 20);
            s.scale(2, 0.8); // an ellipse on the bitmap
            shape(0, 0, 7);
            s.fill();
            s.restore();
        });
    };
    // Alone and filled, the circle is a polygon of its own: edge pixels differ by a few
    // levels from the flattened arc. A lost transform, extension or stroke: by far more.
    EXPECT_LE(maxDifference(draw(true), draw(false)), 12);
}

// The surface fills plain shapes with its own rasteriser; it must agree with Qt's
// anti-aliased fill up to rounding, over what is already there, under any transform.
TEST(Surface, OwnFillsMatchQtsRasteriser) {
    const auto column = [](QPainterPath& p, qreal x, qreal w, qreal h) {
        p.moveTo(x, h);
        p.lineTo(x, 0.4 * w);
        p.quadTo(x + w / 2, 0, x + w, 0.4 * w);
        p.lineTo(x + w, h);
        p.closeSubpath();
    };
    QPainterPath bar;
    column(bar, 3.3, 9.2, 37.6);
    QPainterPath disc;
    disc.addEllipse(QPointF(30.4, 20.7), 6.3, 6.3);
    QPainterPath rings; // overlapping, same winding: non-zero fills both
    rings.setFillRule(Qt::WindingFill);
    rings.addEllipse(QPointF(50, 24), 12, 12);
    rings.addEllipse(QPointF(53, 24), 5, 5);

    struct Case {
        const char* name;
        qreal dx, dy, sx, sy, degrees;
        QTransform transform() const {
            return QTransform().translate(dx, dy).scale(sx, sy).rotate(degrees);
        }
    };
    const Case cases[] = {{"identity", 0, 0, 1, 1, 0},
                          {"ratio 1.5, flipped", 0, 70, 1.5, -1.5, 0},
                          {"rotated", 40, -10, 1, 1, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLinearGradient qg(0, 0, 0, 37.6);
        qg.setStops({{0, QColor(255, 240, 200, 240)},
                     {0.4, QColor(90, 120, 255, 210)},
                     {0.8, QColor(20, 40, 200, 25)},
                     {1, QColor(0, 0, 0, 0)}});
        qg.setInterpolationMode(QGradient::ComponentInterpolation);
        Gradient g = Gradient::linear(0, 0, 0, 37.6);
        for (const QGradientStop& stop : qg.stops()) {
            g.addColorStop(stop.first, stop.second);
        }

        QImage qt = blank(80, 60);
        qt.fill(QColor(20, 60, 30, 128));
        QImage ours = qt;
        {
            QPainter p(&qt);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(c.transform());
            p.setPen(Qt::NoPen);
            p.setBrush(qg);
            p.drawPath(bar);
            p.setOpacity(0.6);
            p.setBrush(QColor(255, 80, 10, 200));
            p.drawPath(disc);
            p.drawPath(rings);
            p.drawRect(QRectF(60.25, 2.6, 1.5, 30.3));
        }
        Surface s;
        s.begin(&ours, 1);
        s.translate(c.dx, c.dy);
        s.scale(c.sx, c.sy);
        s.rotate(c.degrees * kPi / 180);
        s.setFillStyle(g);
        Path path;
        path.moveTo(3.3, 37.6);
        path.lineTo(3.3, 0.4 * 9.2);
        path.quadraticCurveTo(3.3 + 4.6, 0, 3.3 + 9.2, 0.4 * 9.2);
        path.lineTo(3.3 + 9.2, 37.6);
        path.closePath();
        s.fill(path);
        s.setGlobalAlpha(0.6);
        s.setFillStyle(QColor(255, 80, 10, 200));
        s.circle(30.4, 20.7, 6.3);
        s.fill();
        s.beginPath();
        s.arc(50, 24, 12, 0, 2 * kPi);
        s.moveTo(58, 24);
        s.arc(53, 24, 5, 0, 2 * kPi);
        s.fill();
        s.fillRect(60.25, 2.6, 1.5, 30.3);
        s.end();
        // Edge pixels differ by a few levels (curves flattened differently); a wrong
        // colour, winding or transform would differ by far more, and over whole areas.
        EXPECT_LE(maxDifference(qt, ours), 16);
        long total = 0;
        for (int y = 0; y < qt.height(); ++y) {
            for (int x = 0; x < qt.width(); ++x) {
                total += std::abs(qAlpha(px(qt, x, y)) - qAlpha(px(ours, x, y)));
            }
        }
        EXPECT_LT(double(total) / (qt.width() * qt.height()), 0.3);
    }
}

// Rows that only vertical edges cross, each from top to bottom, share their coverage with
// the row above: the steps where those edges begin, end or change must break the sharing.
TEST(Surface, StraightEdgedFillsMatchQtsRasteriser) {
    const auto polygon = [](std::initializer_list<QPointF> points) {
        QPainterPath p;
        p.addPolygon(QPolygonF(points));
        p.closeSubpath();
        return p;
    };
    QPainterPath comb; // more vertical edges than are kept for their rows
    for (int i = 0; i < 6; ++i) {
        comb.addRect(QRectF(40.5 + 6 * i, 30.25, 3.5, 12 + 3 * i));
    }
    const QPainterPath shapes[] = {
        // Steps on whole rows, then on fractional ones.
        polygon({{2, 2}, {12, 2}, {12, 8}, {20, 8}, {20, 14}, {2, 14}}),
        polygon({{24.3, 2.6}, {30.7, 2.6}, {30.7, 9.4}, {36.2, 9.4}, {36.2, 15.5}, {24.3, 15.5}}),
        // An edge that begins part way down, beside one running on.
        polygon({{40, 2}, {44, 2}, {44, 6.5}, {48, 6.5}, {48, 3}, {52, 3}, {52, 20}, {40, 20}}),
        // Slanted and vertical edges in the same rows.
        polygon({{4, 20}, {14, 24.5}, {14, 40}, {4, 40}}),
        comb,
    };
    for (const qreal ratio : {1.0, 1.5}) {
        SCOPED_TRACE(ratio);
        QImage qt = blank(100, 90);
        qt.fill(QColor(20, 60, 30, 128));
        QImage ours = qt;
        {
            QPainter p(&qt);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 200, 40, 230));
            for (const QPainterPath& shape : shapes) {
                p.drawPath(shape);
            }
        }
        Surface s;
        s.begin(&ours, 1);
        s.scale(ratio, ratio);
        s.setFillStyle(QColor(255, 200, 40, 230));
        for (const QPainterPath& shape : shapes) {
            Path path;
            for (const QPolygonF& ring : shape.toSubpathPolygons()) {
                path.moveTo(ring[0].x(), ring[0].y());
                for (qsizetype i = 1; i < ring.size(); ++i) {
                    path.lineTo(ring[i].x(), ring[i].y());
                }
                path.closePath();
            }
            s.fill(path);
        }
        s.end();
        // A level or three where Qt's coverage of a slanted edge rounds otherwise; a row
        // that took the wrong row's coverage is off by far more.
        EXPECT_LE(maxDifference(qt, ours), 4);
    }
}

// Strokes are filled as the polygons of their outline, and radial gradients sampled per
// pixel. Held against the exact picture (Qt at 16 times the size, box-averaged), they must
// be about as close as Qt's own anti-aliased drawing is.
TEST(Surface, OwnStrokesAndRadialFillsAreAsExactAsQts) {
    struct Shape {
        std::function<void(Path&)> build;
        qreal width;
        bool round;
    };
    const Shape shapes[] = {
        {[](Path& p) { // mitred and bevelled corners
             p.moveTo(4, 40);
             p.lineTo(20, 8);
             p.lineTo(30, 40);
             p.lineTo(34, 12);
         },
         3, false},
        {[](Path& p) { // a round-capped segment, and one of no length that draws nothing
             p.moveTo(40, 6);
             p.lineTo(70, 14);
             p.moveTo(74, 30);
             p.lineTo(74, 30);
         },
         4.5, true},
        {[](Path& p) { p.arc(52, 36, 9, 0, 2 * kPi); }, 1.6, false},     // a rim
        {[](Path& p) { p.arc(20, 46, 7, 0.2, 2.6); }, 1.2, false},       // an open arc
        {[](Path& p) { p.ellipse(60, 50, 14, 5, 0, kPi); }, 0.8, false}, // a thin half
        {[](Path& p) {                                                   // a curve
             p.moveTo(2, 55);
             p.quadraticCurveTo(30, 20, 78, 57);
         },
         2.2, false},
    };
    QLinearGradient qg(0, 0, 80, 0);
    qg.setStops({{0, QColor(255, 240, 200, 240)}, {1, QColor(20, 40, 255, 90)}});
    qg.setInterpolationMode(QGradient::ComponentInterpolation);
    QRadialGradient qr(QPointF(62, 20), 11);
    qr.setStops({{0, QColor(255, 255, 255, 230)},
                 {0.35, QColor(255, 200, 80, 126)},
                 {1, QColor(255, 200, 80, 0)}});
    qr.setInterpolationMode(QGradient::ComponentInterpolation);
    const auto drawWithQt = [&](QImage& img, const QTransform& t) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(t);
        for (std::size_t i = 0; i < std::size(shapes); ++i) {
            Path path;
            shapes[i].build(path);
            QPen pen(i % 2 == 1 ? QBrush(qg) : QBrush(QColor(255, 80, 10, 200)), shapes[i].width,
                     Qt::SolidLine, shapes[i].round ? Qt::RoundCap : Qt::FlatCap, Qt::SvgMiterJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path.painterPath());
        }
        p.setPen(Qt::NoPen);
        p.setBrush(qr);
        p.drawEllipse(QPointF(62, 20), 11, 11);
    };
    struct Case {
        const char* name;
        qreal dx, dy, sx, sy, degrees;
        QTransform transform() const {
            return QTransform().translate(dx, dy).scale(sx, sy).rotate(degrees);
        }
    };
    const Case cases[] = {{"identity", 0, 0, 1, 1, 0},
                          {"ratio 2, flipped", 0, 120, 2, -2, 0},
                          {"rotated", 30, -12, 1, 1, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size = c.sx > 1 ? QSize(160, 120) : QSize(80, 60);
        const QColor ground(20, 60, 30, 128);
        QImage qt = blank(size.width(), size.height());
        qt.fill(ground);
        QImage ours = qt;
        drawWithQt(qt, c.transform());
        QImage big = blank(size.width() * 16, size.height() * 16);
        big.fill(ground);
        drawWithQt(big, c.transform() * QTransform::fromScale(16, 16));
        const QImage truth = big.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

        Surface s;
        s.begin(&ours, 1);
        s.translate(c.dx, c.dy);
        s.scale(c.sx, c.sy);
        s.rotate(c.degrees * kPi / 180);
        Gradient g = Gradient::linear(0, 0, 80, 0);
        g.addColorStop(0, QColor(255, 240, 200, 240)).addColorStop(1, QColor(20, 40, 255, 90));
        for (std::size_t i = 0; i < std::size(shapes); ++i) {
            Path path;
            shapes[i].build(path);
            if (i % 2 == 1) {
                s.setStrokeStyle(g);
            } else {
                s.setStrokeStyle(QColor(255, 80, 10, 200));
            }
            s.setLineWidth(shapes[i].width);
            s.setLineCap(shapes[i].round ? LineCap::Round : LineCap::Butt);
            s.stroke(path);
        }
        Gradient r = Gradient::radial(62, 20, 11);
        r.addColorStop(0, QColor(255, 255, 255, 230))
            .addColorStop(0.35, QColor(255, 200, 80, 126))
            .addColorStop(1, QColor(255, 200, 80, 0));
        s.setFillStyle(r);
        s.circle(62, 20, 11);
        s.fill();
        s.end();

        const auto meanError = [&](const QImage& img) {
            long total = 0;
            for (int y = 0; y < img.height(); ++y) {
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb a = px(img, x, y);
                    const QRgb b = px(truth, x, y);
                    total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                             std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
                }
            }
            return double(total) / (4.0 * img.width() * img.height());
        };
        const double qtError = meanError(qt);
        const double ourError = meanError(ours);
        std::printf("strokes %s: mean error against the exact picture %.2f (Qt %.2f); worst "
                    "%d (Qt %d)\n",
                    c.name, ourError, qtError, maxDifference(ours, truth),
                    maxDifference(qt, truth));
        // Qt's own drawing is 0.2 to 0.5 off on average and up to 52 levels in an edge
        // pixel; a wrong join, cap, winding or gradient would be off over whole areas.
        EXPECT_LT(ourError, 0.6);
        EXPECT_LE(maxDifference(ours, truth), 40);
    }
}

// Round discs are covered from each pixel's distance to the centre, not from an outline:
// held against the exact picture (Qt at 16 times the size, box-averaged), over the range of
// radii that path takes, cut by the image's edges, under ratios, mirrors and turns.
TEST(Surface, DiscsAreCoveredExactly) {
    struct Disc {
        qreal x, y, r;
    };
    const Disc discs[] = {{8.3, 9.6, 2.5},     {21.5, 8.2, 2.8},  {30.4, 30.7, 3.1},
                          {40.71, 12.13, 9.3}, {3.2, 40.4, 11.5}, {75, 55, 30}};
    const QColor colour(255, 180, 60, 255);
    struct Case {
        const char* name;
        qreal dx, dy, s, mirror, degrees;
        QTransform transform() const {
            return QTransform().translate(dx, dy).scale(s, s * mirror).rotate(degrees);
        }
    };
    const Case cases[] = {{"identity", 0, 0, 1, 1, 0},
                          {"ratio 1.5, flipped", 0, 90, 1.5, -1, 0},
                          {"turned", 12, -6, 1, 1, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size(120, 90);
        const QColor ground(20, 60, 30, 128);
        QImage big = blank(size.width() * 16, size.height() * 16);
        big.fill(ground);
        {
            QPainter p(&big);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(c.transform() * QTransform::fromScale(16, 16));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (const Disc& d : discs) {
                p.drawEllipse(QPointF(d.x, d.y), d.r, d.r);
            }
        }
        const QImage truth = big.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage ours = blank(size.width(), size.height());
        ours.fill(ground);
        Surface s;
        s.begin(&ours, 1);
        s.translate(c.dx, c.dy);
        s.scale(c.s, c.s * c.mirror);
        s.rotate(c.degrees * kPi / 180);
        s.setFillStyle(colour);
        for (const Disc& d : discs) {
            s.circle(d.x, d.y, d.r);
            s.fill();
        }
        s.end();
        long total = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                total += std::abs(qAlpha(px(ours, x, y)) - qAlpha(px(truth, x, y)));
            }
        }
        const double mean = double(total) / (size.width() * size.height());
        std::printf("discs %s: worst %d, mean %.3f\n", c.name, maxDifference(ours, truth), mean);
        // Four levels at most, in the smallest discs; without the arc's bulge twice that,
        // with a wrong share or inner run a hundred and more along whole edges.
        EXPECT_LE(maxDifference(ours, truth), 4);
        EXPECT_LT(mean, 0.02);
    }
}

TEST(Surface, ClearRectErasesUnderTheTransform) {
    const QImage img = render(40, 40, 2, [](Surface& s) {
        s.setFillStyle(QColor(255, 255, 255));
        s.fillRect(0, 0, 40, 40);
        s.save();
        s.setBlur(2);
        s.fillRect(0, 0, 10, 10); // drawn before the clear: must not reappear over it
        s.translate(0, 40);
        s.scale(1, -1);
        s.clearRect(0, 0, 10, 10); // bitmap rows 60..79 at ratio 2
        s.restore();
    });
    EXPECT_EQ(alpha(img, 10, 70), 0);
    EXPECT_EQ(alpha(img, 30, 70), 255);
    EXPECT_EQ(alpha(img, 10, 50), 255);
}

// Blur layers ----------------------------------------------------------------------------

// The same drawing sharp on a large transparent image, blurred as a whole with the
// blur core, then cut to the target: what a blur layer must produce.
QImage blurredReference(int w, int h, qreal ratio, qreal sigma,
                        const std::function<void(Surface&)>& draw) {
    const int margin = 300; // device pixels; a whole number of logical units at 1, 1.5, 2
    const QSize size = BandCanvas::bitmapSize(w, h, ratio);
    QImage big = blank(size.width() + 2 * margin, size.height() + 2 * margin);
    Surface s;
    s.begin(&big, ratio);
    s.translate(margin / ratio, margin / ratio);
    draw(s);
    s.end();
    GaussianBlur blur;
    blur.setExact(true);
    blur.apply(reinterpret_cast<std::uint32_t*>(big.bits()), big.bytesPerLine() / 4, big.size(),
               big.rect(), sigma * ratio);
    return big.copy(margin, margin, size.width(), size.height());
}

TEST(Surface, BlurLayerEqualsBlurringWhatItHolds) {
    const std::function<void(Surface&)> shapes = [](Surface& s) {
        s.setFillStyle(hsb(30, 0.8, 1, 0.9));
        s.circle(20, 0, 12); // half above the band's edge: its glow still reaches in
        s.fill();
        s.setGlobalAlpha(0.6);
        s.setStrokeStyle(QColor(80, 160, 255));
        s.setLineWidth(5);
        s.beginPath(); // a sharp mitred corner far from the control points' box
        s.moveTo(60, 10);
        s.lineTo(110, 25);
        s.lineTo(60, 40);
        s.stroke();
        s.setGlobalAlpha(1);
        s.setFont(900, false, 20, {QStringLiteral("sans-serif")});
        s.setFillStyle(QColor(255, 255, 255));
        s.fillText(QStringLiteral("COMBO"), 130, 40);
        s.setFillStyle(QColor(255, 0, 255));
        s.fillRect(300, 10, 20, 30); // a second, distant area
    };
    for (qreal ratio : {1.0, 1.5, 2.0}) {
        for (qreal sigma : {2.0, 6.0, 13.0}) {
            const auto layer = [&](bool exact) {
                return render(360, 60, ratio, [&](Surface& s) {
                    s.setExact(exact);
                    s.save();
                    s.setBlur(sigma);
                    shapes(s);
                    s.restore();
                });
            };
            const QImage want = blurredReference(360, 60, ratio, sigma, shapes);
            EXPECT_LE(maxDifference(layer(true), want), 1)
                << "exact, ratio " << ratio << " sigma " << sigma;
            // Wide layers are drawn at a reduced resolution: a few levels off at most.
            EXPECT_LE(maxDifference(layer(false), want), 12)
                << "ratio " << ratio << " sigma " << sigma;
        }
    }
}

// Reduced glows wait to be scaled up together: whatever reaches the target in between
// (a sharp shape, a shadow, a full-resolution layer, a clear) must still land in the order
// drawn, as the exact drawing has it.
TEST(Surface, WaitingGlowsKeepTheirPlaceInTheOrder) {
    const auto glow = [](Surface& s, qreal sigma, const QColor& colour, const QRectF& r) {
        s.save();
        s.setBlur(sigma);
        s.setStrokeStyle(colour);
        s.setLineWidth(6);
        s.beginPath();
        s.moveTo(r.left(), r.top());
        s.lineTo(r.right(), r.bottom());
        s.stroke();
        s.restore();
    };
    const auto draw = [&](bool exact) {
        return render(240, 60, 1, [&](Surface& s) {
            s.setExact(exact);
            glow(s, 9, QColor(255, 0, 0), QRectF(10, 30, 80, 0)); // waits
            s.setFillStyle(QColor(0, 0, 255));
            s.fillRect(30, 20, 20, 20);                               // over the red
            glow(s, 9, QColor(0, 255, 0), QRectF(20, 10, 0, 40));     // over the blue
            glow(s, 4, QColor(255, 255, 0), QRectF(60, 0, 0, 60));    // another scale
            glow(s, 9, QColor(0, 128, 255), QRectF(50, 60, 40, -60)); // joins it there
            s.setShadow(QColor(255, 0, 255), 16);
            s.fillRect(64, 24, 12, 12); // its reduced shadow goes straight under it
            s.setShadow(QColor(0, 0, 0, 0), 0);
            glow(s, 9, QColor(0, 255, 255), QRectF(120, 30, 100, 0));
            glow(s, 1.5, QColor(255, 255, 255), QRectF(150, 20, 0, 20)); // full resolution
            glow(s, 9, QColor(255, 128, 0), QRectF(200, 5, 0, 50));
            s.clearRect(180, 0, 10, 60);
            glow(s, 9, QColor(255, 255, 255), QRectF(100, 50, 60, 0));
            s.save();
            s.setBlur(3); // a lone disc: drawn from its closed form, straight onto the target
            s.setFillStyle(QColor(0, 0, 0));
            s.circle(130, 50, 6);
            s.fill();
            s.restore();
            glow(s, 9, QColor(128, 0, 255), QRectF(100, 40, 30, 0));
            s.save();
            s.setBlur(18); // a lone rectangle: drawn from its closed form among the glows
            Gradient fade = Gradient::linear(90, 0, 150, 0);
            fade.addColorStop(0, QColor(255, 255, 255)).addColorStop(1, QColor(255, 0, 0, 0));
            s.setFillStyle(fade);
            s.fillRect(90, 30, 60, 8);
            s.restore();
            glow(s, 9, QColor(0, 0, 255), QRectF(40, 50, 100, 0)); // still waiting at the end
        });
    };
    // The reduced layers differ from the exact ones by a few levels; anything out of order
    // by the full strength of a colour.
    EXPECT_LE(maxDifference(draw(false), draw(true)), 12);
}

// A layer holding one disc or one rectangle along the axes is drawn from its closed form;
// it must look like the exact layer, and the same shape joined by another must still be
// blurred with it.
TEST(Surface, LoneDiscsAndRectanglesBlurAsTheExactLayer) {
    const Gradient down = [] {
        Gradient g = Gradient::linear(0, 10, 0, 50);
        g.addColorStop(0, hsb(200, 0.8, 1, 0.9));
        g.addColorStop(1, hsb(320, 0.6, 1, 0));
        return g;
    }();
    const Gradient across = [] {
        Gradient g = Gradient::linear(100, 0, 220, 0);
        g.addColorStop(0, QColor(255, 255, 255));
        g.addColorStop(0.5, QColor(255, 120, 0, 200));
        g.addColorStop(1, QColor(0, 0, 255, 40));
        return g;
    }();
    struct Case {
        const char* name;
        bool disc;
        std::function<void(Surface&)> draw;
    };
    const std::vector<Case> cases = {
        {"small disc", true,
         [](Surface& s) {
             s.setFillStyle(hsb(30, 0.8, 1, 0.9));
             s.circle(40, 20, 3);
             s.fill();
         }},
        {"wide disc, half off the edge", true,
         [](Surface& s) {
             s.setGlobalAlpha(0.7);
             s.setFillStyle(QColor(80, 255, 160));
             s.circle(150, 0, 24);
             s.fill();
         }},
        {"mirrored disc", true,
         [](Surface& s) {
             s.translate(0, 60);
             s.scale(1, -1);
             s.setFillStyle(QColor(255, 255, 255));
             s.circle(300, 30, 7.3);
             s.fill();
         }},
        {"solid rectangle", false,
         [](Surface& s) {
             s.setFillStyle(QColor(255, 0, 255, 180));
             s.fillRect(20.3, 10.6, 60.5, 8.2);
         }},
        {"beam with a gradient down it", false,
         [&](Surface& s) {
             s.setFillStyle(down);
             s.fillRect(200.5, 10, 9.5, 40);
         }},
        {"band with a gradient across it", false,
         [&](Surface& s) {
             s.setGlobalAlpha(0.8);
             s.setFillStyle(across);
             s.fillRect(90, 25, 140, 12);
         }},
        {"disc joined by a rectangle", true,
         [](Surface& s) {
             s.setFillStyle(QColor(255, 200, 0));
             s.circle(60, 30, 10);
             s.fill();
             s.fillRect(70, 30, 40, 10);
         }},
    };
    for (const Case& c : cases) {
        for (qreal ratio : {1.0, 2.0}) {
            for (qreal sigma : {1.5, 5.0, 14.0}) {
                const auto layer = [&](bool exact) {
                    return render(360, 60, ratio, [&](Surface& s) {
                        s.setExact(exact);
                        s.save();
                        s.setBlur(sigma);
                        c.draw(s);
                        s.restore();
                    });
                };
                const QImage want = layer(true);
                // A wide disc whose layer is kept at a quarter of the resolution or less
                // is left to that layer, a few levels off (see the test above).
                const bool mayBeScaled = c.disc && sigma * ratio >= 8;
                EXPECT_LE(maxDifference(layer(false), want), mayBeScaled ? 12 : 3)
                    << c.name << ", ratio " << ratio << " sigma " << sigma;
                EXPECT_LE(maxDifference(want, blurredReference(360, 60, ratio, sigma, c.draw)), 1)
                    << c.name << ", ratio " << ratio << " sigma " << sigma;
            }
        }
    }
}

TEST(Surface, BlurProfileIsGaussianInLogicalUnits) {
    // A stripe blurred at ratio 1.5: its profile across follows a Gaussian of sigma * 1.5
    // device pixels.
    for (qreal sigma : {2.0, 9.0, 20.0}) {
        const qreal ratio = 1.5;
        const int h = 8 * static_cast<int>(sigma) + 40;
        const QImage img = render(300, h, ratio, [&](Surface& s) {
            s.save();
            s.setBlur(sigma);
            s.setFillStyle(QColor(255, 255, 255));
            s.fillRect(140, -1000, 20, 2000); // 30 device pixels wide, endless vertically
            s.restore();
        });
        const double dev = sigma * ratio;
        auto cdf = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
        const int y = img.height() / 2;
        double worst = 0;
        for (int x = 0; x < img.width(); ++x) {
            const double want = 255 * (cdf((x - 210 + 0.5) / dev) - cdf((x - 240 + 0.5) / dev));
            worst = std::max(worst, std::fabs(alpha(img, x, y) - want));
        }
        const double peak = 255 * (cdf(15 / dev) - cdf(-15 / dev));
        std::printf("surface blur sigma %.0f at ratio 1.5: worst error %.2f %% of peak\n", sigma,
                    100 * worst / peak);
        EXPECT_LT(worst / peak, 0.045) << sigma;
    }
}

TEST(Surface, BlurLayersLeaveNothingBehind) {
    BandCanvas canvas;
    canvas.resize(200, 60, 1);
    auto glowFrame = [&] {
        Surface& s = canvas.beginFrame(false);
        s.save();
        s.setBlur(8);
        s.setFillStyle(QColor(255, 200, 0));
        s.circle(50, 30, 10);
        s.fill();
        s.restore();
        canvas.endFrame();
        return canvas.image().copy();
    };
    const QImage first = glowFrame();
    EXPECT_GT(alpha(first, 50, 55), 0);
    EXPECT_EQ(maxDifference(glowFrame(), first), 0); // the scratch starts clean each time
    canvas.beginFrame(false).fillRect(0, 0, 0, 0);
    canvas.endFrame();
    EXPECT_EQ(maxDifference(canvas.image(), blank(200, 60)), 0);

    // A small radius after a large one: the scratch keeps its wide margin, and a shape
    // reaching far into it must not linger there for a later wide layer.
    Surface& s = canvas.beginFrame(false);
    s.save();
    s.setBlur(2);
    s.setFillStyle(QColor(0, 255, 255));
    s.fillRect(-25, -25, 250, 30);
    s.restore();
    canvas.endFrame();
    auto edgeGlow = [](BandCanvas& c) {
        Surface& e = c.beginFrame(false);
        e.save();
        e.setBlur(8);
        e.setFillStyle(QColor(255, 200, 0));
        e.circle(100, -5, 12); // its area reaches into the scratch's margin
        e.fill();
        e.restore();
        c.endFrame();
        return c.image().copy();
    };
    BandCanvas fresh;
    fresh.resize(200, 60, 1);
    EXPECT_EQ(maxDifference(edgeGlow(canvas), edgeGlow(fresh)), 0);
}

// A small glow across the band's edge is blurred partly in the scratch's margin; what the
// blur leaves there beside it must not show up in a later, wider layer reaching over it.
TEST(Surface, BlurBeyondTheEdgeLeavesNothingForTheNextLayer) {
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "reduced layers");
        BandCanvas canvas;
        canvas.resize(400, 120, 1);
        canvas.setExact(exact);
        auto frame = [&] {
            Surface& s = canvas.beginFrame(false);
            s.save();
            s.setBlur(15);
            s.setFillStyle(QColor(255, 160, 40));
            s.circle(150, -6, 8);
            s.fill();
            s.restore();
            s.save();
            s.setBlur(14);
            s.setFillStyle(QColor(255, 255, 255));
            s.circle(200, 0, 16);
            s.fill();
            s.restore();
            canvas.endFrame();
            return canvas.image().copy();
        };
        const QImage first = frame();
        EXPECT_GT(alpha(first, 170, 0), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(maxDifference(frame(), first), 0) << "frame " << i + 2;
        }
    }
}

TEST(Surface, NestedBlurLayersCompositeInOrder) {
    auto a = [](Surface& s) {
        s.setFillStyle(QColor(255, 0, 0));
        s.fillRect(10, 10, 30, 30);
    };
    auto b = [](Surface& s) {
        s.setFillStyle(QColor(0, 255, 0, 200));
        s.fillRect(25, 20, 30, 30);
    };
    auto c = [](Surface& s) {
        s.setFillStyle(QColor(0, 0, 255, 150));
        s.fillRect(20, 30, 30, 30);
    };
    const QImage nested = render(100, 80, 1, [&](Surface& s) {
        s.save();
        s.setBlur(3);
        a(s);
        s.save();
        s.setBlur(8); // the inner radius replaces the outer one
        b(s);
        s.restore();
        c(s); // back to the outer radius
        s.restore();
    });
    const QImage separate = render(100, 80, 1, [&](Surface& s) {
        for (const auto& [draw, sigma] :
             {std::pair<std::function<void(Surface&)>, qreal>{a, 3}, {b, 8}, {c, 3}}) {
            s.save();
            s.setBlur(sigma);
            draw(s);
            s.restore();
        }
    });
    EXPECT_EQ(maxDifference(nested, separate), 0);

    // A sharp shape drawn after blurred ones in the same save lies on top of them.
    const QImage order = render(60, 60, 1, [](Surface& s) {
        s.save();
        s.setBlur(4);
        s.setFillStyle(QColor(255, 0, 0));
        s.fillRect(10, 10, 40, 40);
        s.setBlur(0);
        s.setFillStyle(QColor(0, 0, 255));
        s.fillRect(25, 25, 10, 10);
        s.restore();
    });
    EXPECT_EQ(px(order, 30, 30), qRgba(0, 0, 255, 255));
}

// Text -----------------------------------------------------------------------------------

QRect inkBounds(const QImage& img, int threshold = 0) {
    QRect r;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (alpha(img, x, y) > threshold) {
                r |= QRect(x, y, 1, 1);
            }
        }
    }
    return r;
}

TEST(Surface, CentredTextSitsOnItsAnchor) {
    const QImage img = render(300, 100, 1, [](Surface& s) {
        s.setFont(900, true, 40, {QStringLiteral("Segoe UI"), QStringLiteral("sans-serif")});
        s.setTextAlign(TextAlign::Centre);
        s.setTextBaseline(TextBaseline::Middle);
        s.setFillStyle(QColor(255, 255, 255));
        s.fillText(QStringLiteral("PERFECT"), 150, 50);
    });
    const QRect ink = inkBounds(img);
    ASSERT_FALSE(ink.isEmpty());
    // Capitals: their ink is centred on x (up to the side bearings and slant) and spans
    // the middle of the em box.
    EXPECT_NEAR(ink.center().x(), 150, 4);
    EXPECT_LT(ink.top(), 50);
    EXPECT_GT(ink.bottom(), 50);
    EXPECT_NEAR(ink.height(), 40 * 0.7, 8);
}

TEST(Surface, StrokeTextAndShadow) {
    auto text = [](bool shadow, qreal globalAlpha) {
        return render(200, 80, 1, [=](Surface& s) {
            s.setFont(900, false, 32, {QStringLiteral("sans-serif")});
            s.setTextAlign(TextAlign::Centre);
            s.setTextBaseline(TextBaseline::Middle);
            s.setGlobalAlpha(globalAlpha);
            if (shadow) {
                s.setShadow(QColor(255, 0, 0), 12); // sigma 6
            }
            s.setLineWidth(4);
            s.setStrokeStyle(rgba(10, 10, 30, 0.8));
            s.strokeText(QStringLiteral("HOT"), 100, 40);
            s.setFillStyle(QColor(255, 255, 255));
            s.fillText(QStringLiteral("HOT"), 100, 40);
        });
    };
    const QImage plain = text(false, 1);
    const QImage shadowed = text(true, 1);
    const QRect ink = inkBounds(plain);
    ASSERT_FALSE(ink.isEmpty());
    // The outline widens the ink by half the line width on each side.
    const QImage fillOnly = render(200, 80, 1, [](Surface& s) {
        s.setFont(900, false, 32, {QStringLiteral("sans-serif")});
        s.setTextAlign(TextAlign::Centre);
        s.setTextBaseline(TextBaseline::Middle);
        s.setFillStyle(QColor(255, 255, 255));
        s.fillText(QStringLiteral("HOT"), 100, 40);
    });
    EXPECT_NEAR(inkBounds(fillOnly).width() + 4, ink.width(), 1);
    // The shadow glows red beyond the ink and is absent without a shadow.
    const int x = ink.center().x();
    const int y = ink.bottom() + 6;
    EXPECT_EQ(alpha(plain, x, y), 0);
    EXPECT_GT(alpha(shadowed, x, y), 10);
    EXPECT_GT(qRed(px(shadowed, x, y)), 0);
    EXPECT_EQ(qGreen(px(shadowed, x, y)), 0);
    // Global alpha multiplies the shadow too.
    EXPECT_EQ(maxDifference(text(true, 0), blank(200, 80)), 0);
    // A shape just off the band still casts its shadow onto it.
    const QImage off = render(40, 20, 1, [](Surface& s) {
        s.setShadow(QColor(0, 0, 255), 12);
        s.setFillStyle(QColor(255, 255, 255));
        s.fillRect(10, -16, 20, 10); // 6 units above the band
    });
    EXPECT_GT(alpha(off, 20, 0), 20);
    EXPECT_EQ(qRed(px(off, 20, 0)), 0);
}

} // namespace
} // namespace lumatap::render
