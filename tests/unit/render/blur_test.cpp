#include "render/blur.h"
#include "render/composite.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Counts heap allocations while a test asks for it.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
} // namespace

void* operator new(std::size_t n) {
    if (g_counting) {
        ++g_allocations;
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
// GCC takes the replaced operator new for the standard one and calls its memory
// mismatched with free(); both come from malloc here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
// The nothrow form (std::stable_sort's buffer) must come from the same heap as delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_counting) {
        ++g_allocations;
    }
    return std::malloc(n == 0 ? 1 : n);
}

namespace lumatap::render {
namespace {

double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Share of a unit-intensity run of pixels [p0, p1) that a true Gaussian puts into pixel x.
double gaussianRun(int x, int p0, int p1, double sigma) {
    return normalCdf((x - p0 + 0.5) / sigma) - normalCdf((x - p1 + 0.5) / sigma);
}

struct Buffer {
    int w;
    int h;
    std::vector<std::uint32_t> px;
    Buffer(int width, int height, std::uint32_t fill = 0)
        : w(width)
        , h(height)
        , px(static_cast<std::size_t>(width) * height, fill) {}
    std::uint32_t& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
    void fillRect(QRect r, std::uint32_t v) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                at(x, y) = v;
            }
        }
    }
};

TEST(SvgBoxPasses, SizesFollowTheSvgRule) {
    // d = floor(sigma * 1.88 + 0.5): odd d gives three centred boxes; even d two offset
    // boxes of d and a centred one of d + 1.
    const auto odd = svgBoxPasses(9); // d = 17
    for (const BoxPass& p : odd) {
        EXPECT_EQ(p.size, 17);
        EXPECT_EQ(p.left, 8);
    }
    const auto even = svgBoxPasses(2); // d = 4
    EXPECT_EQ(even[0].size, 4);
    EXPECT_EQ(even[0].left, 2);
    EXPECT_EQ(even[1].size, 4);
    EXPECT_EQ(even[1].left, 1);
    EXPECT_EQ(even[2].size, 5);
    EXPECT_EQ(even[2].left, 2);
    EXPECT_EQ(svgBoxPasses(20)[0].size, 38);
    EXPECT_EQ(GaussianBlur::reach(0), 0);
    EXPECT_EQ(GaussianBlur::reach(-3), 0);
    EXPECT_EQ(GaussianBlur::reach(2), 6);   // direct kernel, 3 sigma
    EXPECT_EQ(GaussianBlur::reach(9), 24);  // 3 * (17 - 1) / 2
    EXPECT_EQ(GaussianBlur::reach(20), 56); // 3 * 38 / 2 - 1
}

// Blurs a band of opaque white pixels about sigma wide and tall enough for the other axis not to
// matter, and returns the worst deviation from the true Gaussian relative to its peak.
double profileError(double sigma, bool vertical) {
    const int reach = GaussianBlur::reach(sigma);
    const int across = std::max(1, static_cast<int>(std::lround(sigma)));
    const int along = static_cast<int>(8 * sigma) + 8;
    const int pad = reach + 4;
    const int w = vertical ? along + 2 * pad : across + 2 * pad;
    const int h = vertical ? across + 2 * pad : along + 2 * pad;
    Buffer buf(w, h);
    const QRect content =
        vertical ? QRect(pad, pad, along, across) : QRect(pad, pad, across, along);
    buf.fillRect(content, 0xffffffffu);
    GaussianBlur blur;
    blur.apply(buf.px.data(), w, QSize(w, h), content, sigma);
    std::vector<double> ex(static_cast<std::size_t>(w));
    std::vector<double> ey(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x) {
        ex[static_cast<std::size_t>(x)] =
            gaussianRun(x, content.left(), content.right() + 1, sigma);
    }
    for (int y = 0; y < h; ++y) {
        ey[static_cast<std::size_t>(y)] =
            gaussianRun(y, content.top(), content.bottom() + 1, sigma);
    }
    double worst = 0;
    double peak = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double want =
                255 * ex[static_cast<std::size_t>(x)] * ey[static_cast<std::size_t>(y)];
            const double got = buf.at(x, y) >> 24;
            peak = std::max(peak, want);
            worst = std::max(worst, std::fabs(got - want));
        }
    }
    return worst / peak;
}

TEST(GaussianBlur, ProfileIsCloseToTheTrueGaussian) {
    double worstAll = 0;
    double worstSigma = 0;
    // Direct kernel below 8, SVG boxes from 8, and a width where the sums are rescaled.
    for (double sigma : {0.6, 1.0, 2.0, 3.5, 5.0, 7.9, 8.0, 9.0, 13.0, 20.0, 26.0, 40.0, 110.0}) {
        for (bool vertical : {false, true}) {
            const double e = profileError(sigma, vertical);
            std::printf("blur profile sigma %6.1f %s: worst error %.2f %% of peak\n", sigma,
                        vertical ? "vertical  " : "horizontal", 100 * e);
            EXPECT_LT(e, sigma < kBoxBlurFrom ? 0.015 : 0.045) << "sigma " << sigma;
            if (e > worstAll) {
                worstAll = e;
                worstSigma = sigma;
            }
        }
    }
    std::printf("blur profile worst error: %.2f %% of peak (sigma %.1f)\n", 100 * worstAll,
                worstSigma);
}

// The exact Gaussian blur of a buffer (taps integrated over each pixel, cut at 4 sigma),
// per channel in double precision. Only the content's rows and columns feed it.
std::vector<double> exactBlur(const Buffer& in, QRect content, double sigma) {
    const int k = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> taps(static_cast<std::size_t>(2 * k + 1));
    for (int t = -k; t <= k; ++t) {
        taps[static_cast<std::size_t>(t + k)] = gaussianRun(t, 0, 1, sigma);
    }
    const auto tap = [&](int t) {
        return std::abs(t) <= k ? taps[static_cast<std::size_t>(t + k)] : 0.0;
    };
    const auto idx = [&](int x, int y, int c) {
        return (static_cast<std::size_t>(y) * in.w + x) * 4 + c;
    };
    std::vector<double> rows(static_cast<std::size_t>(in.w) * in.h * 4, 0.0);
    for (int y = content.top(); y <= content.bottom(); ++y) {
        for (int x = 0; x < in.w; ++x) {
            for (int sx = content.left(); sx <= content.right(); ++sx) {
                const std::uint32_t p = in.px[static_cast<std::size_t>(y) * in.w + sx];
                const double w = tap(x - sx);
                for (int c = 0; c < 4; ++c) {
                    rows[idx(x, y, c)] += w * ((p >> (8 * c)) & 0xff);
                }
            }
        }
    }
    std::vector<double> out(rows.size(), 0.0);
    for (int y = 0; y < in.h; ++y) {
        for (int sy = content.top(); sy <= content.bottom(); ++sy) {
            const double w = tap(y - sy);
            for (int x = 0; x < in.w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    out[idx(x, y, c)] += w * rows[idx(x, sy, c)];
                }
            }
        }
    }
    return out;
}

// Worst channel difference from the exact blur, as a share of its peak alpha, less `slack`
// units of 8-bit rounding.
double errorOfPeak(const Buffer& got, const std::vector<double>& exact, double slack) {
    double peak = 0;
    double worst = 0;
    for (std::size_t i = 0; i < got.px.size(); ++i) {
        peak = std::max(peak, exact[i * 4 + 3]);
        for (int c = 0; c < 4; ++c) {
            const double v = (got.px[i] >> (8 * c)) & 0xff;
            worst = std::max(worst, std::abs(v - exact[i * 4 + static_cast<std::size_t>(c)]));
        }
    }
    return std::max(0.0, worst - slack) / peak;
}

TEST(GaussianBlur, DownsampledBlurStaysCloseToTheGaussian) {
    // An equalizer-like bar and a hairline at odd positions and sizes (partial blocks of the
    // reduced grid), a translucent coloured block and a disc, each against the exact
    // Gaussian.
    struct Shape {
        const char* name;
        std::vector<QRect> rects;
        std::uint32_t colour;
    };
    std::vector<QRect> disc;
    for (int dy = -20; dy <= 20; ++dy) {
        const int half = static_cast<int>(std::sqrt(400.0 - dy * dy));
        disc.emplace_back(QPoint(-half, dy), QPoint(half, dy));
    }
    const Shape shapes[] = {
        {"bar", {QRect(1, 1, 9, 61)}, 0xffffffffu},
        {"hairline", {QRect(1, 0, 121, 3)}, 0xffffffffu},
        {"translucent block", {QRect(0, 1, 61, 41)}, 0x80402010u},
        {"disc", disc, 0xffff8000u},
        {"wide block", {QRect(1, 1, 121, 81)}, 0xffffffffu}, // a peak well above rounding
    };
    double worstAll = 0;
    for (const Shape& shape : shapes) {
        QRect bounds;
        for (const QRect& r : shape.rects) {
            bounds |= r;
        }
        for (double sigma : {16.0, 20.0, 26.0, 33.0, 50.0}) {
            const int margin = static_cast<int>(std::ceil(4 * sigma)) + 3;
            const QPoint shift(margin - bounds.left(), margin - bounds.top());
            const QRect content = bounds.translated(shift);
            const int w = content.width() + 2 * margin;
            const int h = content.height() + 2 * margin;
            Buffer reduced(w, h);
            for (const QRect& r : shape.rects) {
                reduced.fillRect(r.translated(shift), shape.colour);
            }
            const std::vector<double> exact = exactBlur(reduced, content, sigma);
            GaussianBlur blur;
            const int reach = GaussianBlur::reach(sigma);
            ASSERT_EQ(blur.apply(reduced.px.data(), w, QSize(w, h), content, sigma),
                      content.adjusted(-reach, -reach, reach, reach) & QRect(0, 0, w, h));
            for (std::uint32_t p : reduced.px) {
                ASSERT_LE(p & 0xff, p >> 24);
            }
            // Two units of rounding allowed: the reduced path rounds its copy and row blends.
            const double e = errorOfPeak(reduced, exact, 2);
            std::printf("downsampled blur %-17s sigma %4.1f: worst error %.2f %% of peak "
                        "(%.2f %% with no rounding allowed)\n",
                        shape.name, sigma, 100 * e, 100 * errorOfPeak(reduced, exact, 0));
            EXPECT_LT(e, 0.03) << shape.name << " sigma " << sigma;
            worstAll = std::max(worstAll, e);
        }
    }
    std::printf("downsampled blur worst error: %.2f %% of peak\n", 100 * worstAll);
}

TEST(GaussianBlur, ImageEdgesActLikeAnInfiniteTransparentPlane) {
    // Content touching the buffer's corner blurs exactly as the same content inside a
    // larger buffer: nothing is lost or reflected at the edges.
    for (double sigma : {3.0, 12.0}) {
        const int off = 64;
        Buffer small(40, 30);
        Buffer big(40 + 2 * off, 30 + 2 * off);
        const QRect content(0, 0, 7, 5);
        small.fillRect(content, 0xff8040c0u);
        big.fillRect(content.translated(off, off), 0xff8040c0u);
        GaussianBlur blur;
        blur.apply(small.px.data(), small.w, QSize(small.w, small.h), content, sigma);
        blur.apply(big.px.data(), big.w, QSize(big.w, big.h), content.translated(off, off), sigma);
        for (int y = 0; y < small.h; ++y) {
            for (int x = 0; x < small.w; ++x) {
                ASSERT_EQ(small.at(x, y), big.at(x + off, y + off))
                    << "sigma " << sigma << " at " << x << ',' << y;
            }
        }
    }
}

TEST(GaussianBlur, TouchesOnlyTheContentAndItsReach) {
    // Pixels outside the content are never read, and nothing outside the returned area is
    // written: a buffer full of other pixels gives the same result in the area.
    for (double sigma : {4.0, 15.0}) {
        const QRect content(70, 40, 12, 9);
        Buffer clean(200, 120);
        Buffer noisy(200, 120, 0x11223344u);
        clean.fillRect(content, 0xc0c00000u);
        noisy.fillRect(content, 0xc0c00000u);
        GaussianBlur blur;
        const QRect out = blur.apply(clean.px.data(), 200, QSize(200, 120), content, sigma);
        EXPECT_EQ(blur.apply(noisy.px.data(), 200, QSize(200, 120), content, sigma), out);
        const int r = GaussianBlur::reach(sigma);
        EXPECT_EQ(out, content.adjusted(-r, -r, r, r) & QRect(0, 0, 200, 120));
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 200; ++x) {
                const bool inside = out.contains(x, y);
                ASSERT_EQ(noisy.at(x, y), inside ? clean.at(x, y) : 0x11223344u) << x << ',' << y;
                if (!inside) {
                    ASSERT_EQ(clean.at(x, y), 0u);
                }
            }
        }
    }
}

TEST(GaussianBlur, ClipLimitsWhereTheResultGoes) {
    const QRect content(30, 30, 10, 10);
    const QRect clip(35, 20, 40, 25);
    Buffer full(100, 80);
    Buffer clipped(100, 80);
    full.fillRect(content, 0xffffffffu);
    clipped.fillRect(content, 0xffffffffu);
    GaussianBlur blur;
    blur.apply(full.px.data(), 100, QSize(100, 80), content, 10);
    const QRect out = blur.apply(clipped.px.data(), 100, QSize(100, 80), content, 10, clip);
    EXPECT_TRUE(clip.contains(out));
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (out.contains(x, y)) {
                ASSERT_EQ(clipped.at(x, y), full.at(x, y)) << x << ',' << y;
            } else if (!content.contains(x, y)) {
                ASSERT_EQ(clipped.at(x, y), 0u) << x << ',' << y;
            }
        }
    }
}

TEST(GaussianBlur, KeepsPremultipliedPixelsValidAndConservesCoverage) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (double sigma : {2.5, 10.0}) {
        Buffer buf(160, 120);
        const QRect content(50, 40, 60, 40);
        double before = 0;
        for (int y = content.top(); y <= content.bottom(); ++y) {
            for (int x = content.left(); x <= content.right(); ++x) {
                const int a = byte(rng);
                const auto c = [&] { return static_cast<std::uint32_t>(byte(rng) * a / 255); };
                buf.at(x, y) = (std::uint32_t(a) << 24) | (c() << 16) | (c() << 8) | c();
                before += a;
            }
        }
        GaussianBlur blur;
        blur.apply(buf.px.data(), 160, QSize(160, 120), content, sigma);
        double after = 0;
        for (std::uint32_t p : buf.px) {
            const std::uint32_t a = p >> 24;
            ASSERT_LE((p >> 16) & 0xff, a);
            ASSERT_LE((p >> 8) & 0xff, a);
            ASSERT_LE(p & 0xff, a);
            after += a;
        }
        EXPECT_NEAR(after / before, 1.0, 0.01) << "sigma " << sigma;
    }
}

TEST(CompositeOverAndClear, MatchesQtSourceOverAndEmptiesTheSource) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    auto randomPremultiplied = [&](QImage& img) {
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int pick = byte(rng);
                const int a = pick < 40 ? 0 : pick < 80 ? 255 : byte(rng); // some clear, some solid
                row[x] = qRgba(byte(rng) * a / 255, byte(rng) * a / 255, byte(rng) * a / 255, a);
            }
        }
    };
    QImage src(37, 9, QImage::Format_ARGB32_Premultiplied);
    QImage dst(50, 20, QImage::Format_ARGB32_Premultiplied);
    randomPremultiplied(src);
    randomPremultiplied(dst);
    QImage want = dst.copy();
    const QImage srcBefore = src.copy();
    const QRect part(2, 1, 31, 7); // odd width: the vector loop and its tail
    {
        QPainter p(&want);
        p.drawImage(QPoint(10, 5), src, part);
    }
    compositeOverAndClear(reinterpret_cast<std::uint32_t*>(dst.bits()), dst.bytesPerLine() / 4,
                          reinterpret_cast<std::uint32_t*>(src.bits()), src.bytesPerLine() / 4,
                          part, QPoint(10, 5));
    for (int y = 0; y < dst.height(); ++y) {
        for (int x = 0; x < dst.width(); ++x) {
            const QRgb g = reinterpret_cast<const QRgb*>(dst.constScanLine(y))[x];
            const QRgb w = reinterpret_cast<const QRgb*>(want.constScanLine(y))[x];
            ASSERT_LE(std::abs(qAlpha(g) - qAlpha(w)), 1) << x << ',' << y;
            ASSERT_LE(std::abs(qRed(g) - qRed(w)), 1) << x << ',' << y;
            ASSERT_LE(std::abs(qGreen(g) - qGreen(w)), 1) << x << ',' << y;
            ASSERT_LE(std::abs(qBlue(g) - qBlue(w)), 1) << x << ',' << y;
        }
    }
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            const QRgb v = reinterpret_cast<const QRgb*>(src.constScanLine(y))[x];
            const QRgb before = reinterpret_cast<const QRgb*>(srcBefore.constScanLine(y))[x];
            ASSERT_EQ(v, part.contains(x, y) ? 0u : before) << x << ',' << y;
        }
    }
}

TEST(GaussianBlur, AllocatesNothingOnceItsBuffersHaveGrown) {
    Buffer buf(300, 200);
    GaussianBlur blur;
    buf.fillRect(QRect(100, 80, 60, 30), 0xff00ff00u);
    blur.apply(buf.px.data(), 300, QSize(300, 200), QRect(100, 80, 60, 30), 20);
    blur.apply(buf.px.data(), 300, QSize(300, 200), QRect(100, 80, 60, 30), 7.9);
    // Wide blurs go through a reduced grid, not the full-resolution boxes: each path grows
    // its own buffers.
    blur.apply(buf.px.data(), 300, QSize(300, 200), QRect(100, 80, 60, 30), 13);
    g_allocations = 0;
    g_counting = true;
    for (double sigma : {2.0, 5.5, 7.9, 9.0, 13.0, 20.0}) { // every radius of a frame
        blur.apply(buf.px.data(), 300, QSize(300, 200), QRect(110, 85, 40, 20), sigma);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

TEST(GaussianBlur, NoBlurForNonPositiveSigmaAndEmptyContent) {
    Buffer buf(20, 20);
    buf.fillRect(QRect(5, 5, 3, 3), 0xffffffffu);
    const auto before = buf.px;
    GaussianBlur blur;
    EXPECT_EQ(blur.apply(buf.px.data(), 20, QSize(20, 20), QRect(5, 5, 3, 3), 0),
              QRect(5, 5, 3, 3));
    EXPECT_EQ(blur.apply(buf.px.data(), 20, QSize(20, 20), QRect(), 4), QRect());
    EXPECT_EQ(blur.apply(buf.px.data(), 20, QSize(20, 20), QRect(40, 40, 3, 3), 4), QRect());
    EXPECT_EQ(buf.px, before);
}

} // namespace
} // namespace lumatap::render
