#include "render/raster.h"

#include "render/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "render/simdblend.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMATAP_RASTER_SSE2 1
#endif

namespace lumatap::render {

namespace {

// Gradient tables: at most this many entries, and at least eight per device pixel the
// gradient spans (a sixteenth of a pixel's change of colour at most), 64 at the least.
constexpr int kTableSize = 1024;
constexpr int kTableMin = 64;
constexpr double kTablePerPixel = 8;

// Bézier flattening tolerance, device pixels.
constexpr double kTolerance = 0.05;
constexpr int kMaxCurveSegments = 100;
// Discs of at least this radius (device pixels) are covered from the distance to their
// centre; smaller ones as polygons.
constexpr double kDiscFrom = 2.5;

#if LUMATAP_RASTER_SSE2
bool anyCovered(__m128 f) {
    return _mm_movemask_ps(_mm_cmpge_ps(f, _mm_set1_ps(1.0f / 1024))) != 0;
}

// The table's colours at four gradient offsets, as lanes of r, g, b and a.
// `last`: the table's last index.
inline void gather4(const float* table, float last, __m128 t, __m128& r, __m128& g, __m128& b,
                    __m128& a) {
    // max before min, with the offset first: a NaN offset reads the first entry.
    const __m128 at = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(last)), _mm_set1_ps(0.5f));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(at, _mm_setzero_ps()), _mm_set1_ps(last));
    alignas(16) std::int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_cvttps_epi32(clamped));
    r = _mm_loadu_ps(table + 4 * i[0]);
    g = _mm_loadu_ps(table + 4 * i[1]);
    b = _mm_loadu_ps(table + 4 * i[2]);
    a = _mm_loadu_ps(table + 4 * i[3]);
    _MM_TRANSPOSE4_PS(r, g, b, a);
}
#endif

// Floor and ceiling of a value that is not negative and fits an int: the cast truncates.
// (The build's baseline has no rounding instruction; std::floor is a longer sequence.)
inline int floorOf(float v) {
    return static_cast<int>(v);
}
inline int ceilOf(float v) {
    const int i = static_cast<int>(v);
    return i + (float(i) < v ? 1 : 0);
}

// The table entry nearest a gradient offset; a NaN offset reads the first.
inline std::size_t tableIndex(double t, int size) {
    const double at = t * (size - 1) + 0.5;
    return at > 0 ? static_cast<std::size_t>(std::min(at, double(size - 1))) : 0;
}

#if LUMATAP_RASTER_SSE2 && LUMATAP_AVX2
#define LUMATAP_RASTER_AVX2 1
// Rows in one colour each (a solid paint, or a gradient that only runs down), eight pixels at
// a time: most rows of a frame, with no dispatch per row.
// rowColour(y, x, colour) gives the colour of row y from pixel x.
template <typename CoverRow, typename RowColour>
LUMATAP_AVX2_TARGET void blendRowsAvx2(std::uint32_t* bits, qsizetype stride, const float* cover,
                                       int height, int rowFrom, int colFrom, int colTo, int left,
                                       CoverRow& coverRow, const RowColour& rowColour) {
    const __m256 least = _mm256_set1_ps(1.0f / 1024);
    for (int r = 0; r < height; ++r) {
        int lo = 0;
        int spanEnd = 0;
        if (!coverRow(r, lo, spanEnd)) {
            continue;
        }
        const int y = rowFrom + r;
        const int x1 = std::min(colTo, left + spanEnd);
        int x = std::max(colFrom, left + lo);
        if (x >= x1) {
            continue;
        }
        float colour[4];
        rowColour(y, x, colour);
        const __m256 cr = _mm256_set1_ps(colour[0]);
        const __m256 cg = _mm256_set1_ps(colour[1]);
        const __m256 cb = _mm256_set1_ps(colour[2]);
        const __m256 ca = _mm256_set1_ps(colour[3]);
        std::uint32_t* dst = bits + y * stride;
        for (; x + 8 <= x1; x += 8) {
            const __m256 f = _mm256_loadu_ps(cover + x);
            if (_mm256_movemask_ps(_mm256_cmp_ps(f, least, _CMP_GE_OQ)) != 0) {
                blend8(dst + x, f, cr, cg, cb, ca);
            }
        }
        // The rest as the four-lane loops end a row, so both draw the same bits.
        if (x + 4 <= x1) {
            const __m128 f = _mm_loadu_ps(cover + x);
            if (anyCovered(f)) {
                blend4(dst + x, f, _mm256_castps256_ps128(cr), _mm256_castps256_ps128(cg),
                       _mm256_castps256_ps128(cb), _mm256_castps256_ps128(ca));
            }
            x += 4;
        }
        for (; x < x1; ++x) {
            if (cover[x] >= 1.0f / 1024) {
                dst[x] = blendColour(dst[x], colour, cover[x]);
            }
        }
    }
}

// A row's covered pixels blended eight at a time in a colour per column (lanes of red,
// green, blue and alpha indexed by x). Return where they stopped.
LUMATAP_AVX2_TARGET int blendColumnsAvx2(std::uint32_t* dst, const float* cover, int x, int x1,
                                         const std::array<float*, 4>& across) {
    const __m256 least = _mm256_set1_ps(1.0f / 1024);
    for (; x + 8 <= x1; x += 8) {
        const __m256 f = _mm256_loadu_ps(cover + x);
        if (_mm256_movemask_ps(_mm256_cmp_ps(f, least, _CMP_GE_OQ)) != 0) {
            blend8(dst + x, f, _mm256_loadu_ps(across[0] + x), _mm256_loadu_ps(across[1] + x),
                   _mm256_loadu_ps(across[2] + x), _mm256_loadu_ps(across[3] + x));
        }
    }
    return x;
}

// The table's entries as pixels, each channel rounded as blend8 rounds a wholly covered one.
void packTable(const float* table, int n, std::uint32_t* out) {
    const auto pixel = [table](int i) {
        const __m128 c = _mm_loadu_ps(table + 4 * i); // r, g, b, a
        return _mm_cvtps_epi32(_mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 1, 2)));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i lo = _mm_packs_epi32(pixel(i), pixel(i + 1));
        const __m128i hi = _mm_packs_epi32(pixel(i + 2), pixel(i + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < n; ++i) {
        const __m128i p = _mm_packs_epi32(pixel(i), _mm_setzero_si128());
        out[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(p, p)));
    }
}

// A radial gradient's row from its table: (ux, uy) is the user-space offset of pixel x from
// the centre, stepped by (sx, sy) a pixel and left where the loop stopped. Each half of the
// eight lanes starts from the offset the four-pixel loop would have, so the picture is the same.
LUMATAP_AVX2_TARGET int blendRadialAvx2(std::uint32_t* dst, const float* cover, int x, int x1,
                                        double& ux, double& uy, double sx, double sy, float inv,
                                        const float* table, const std::uint32_t* packed,
                                        float last) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m128 lane = _mm_set_ps(3, 2, 1, 0);
    const __m128 lx = _mm_mul_ps(lane, _mm_set1_ps(static_cast<float>(sx)));
    const __m128 ly = _mm_mul_ps(lane, _mm_set1_ps(static_cast<float>(sy)));
    const __m256 least = _mm256_set1_ps(1.0f / 1024);
    for (; x + 8 <= x1; x += 8, ux = ux + 4 * sx + 4 * sx, uy = uy + 4 * sy + 4 * sy) {
        const __m256 f = _mm256_loadu_ps(cover + x);
        if (_mm256_movemask_ps(_mm256_cmp_ps(f, least, _CMP_GE_OQ)) == 0) {
            continue;
        }
        const __m256 px =
            _mm256_set_m128(_mm_add_ps(_mm_set1_ps(static_cast<float>(ux + 4 * sx)), lx),
                            _mm_add_ps(_mm_set1_ps(static_cast<float>(ux)), lx));
        const __m256 py =
            _mm256_set_m128(_mm_add_ps(_mm_set1_ps(static_cast<float>(uy + 4 * sy)), ly),
                            _mm_add_ps(_mm_set1_ps(static_cast<float>(uy)), ly));
        const __m256 t = _mm256_mul_ps(
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(px, px), _mm256_mul_ps(py, py))),
            _mm256_set1_ps(inv));
        // As gather4: max before min, so a NaN offset reads the first entry.
        const __m256 at =
            _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(last)), _mm256_set1_ps(0.5f));
        const __m256 clamped =
            _mm256_min_ps(_mm256_max_ps(at, _mm256_setzero_ps()), _mm256_set1_ps(last));
        if (_mm256_movemask_ps(_mm256_cmp_ps(f, one, _CMP_EQ_OQ)) == 0xff) {
            // Wholly covered: the entries as pixels already (packTable), one gather.
            const __m256i sv = _mm256_i32gather_epi32(reinterpret_cast<const int*>(packed),
                                                      _mm256_cvttps_epi32(clamped), 4);
            auto* d = reinterpret_cast<__m256i*>(dst + x);
            const __m256i dv = _mm256_loadu_si256(d);
            _mm256_storeu_si256(d, _mm256_testz_si256(dv, dv) ? sv : blendOver8(sv, dv));
            continue;
        }
        // Entries loaded whole and transposed: cheaper than four gathers on most cores.
        alignas(32) std::int32_t e[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), _mm256_cvttps_epi32(clamped));
        __m256 r = _mm256_set_m128(_mm_loadu_ps(table + 4 * e[4]), _mm_loadu_ps(table + 4 * e[0]));
        __m256 g = _mm256_set_m128(_mm_loadu_ps(table + 4 * e[5]), _mm_loadu_ps(table + 4 * e[1]));
        __m256 b = _mm256_set_m128(_mm_loadu_ps(table + 4 * e[6]), _mm_loadu_ps(table + 4 * e[2]));
        __m256 a = _mm256_set_m128(_mm_loadu_ps(table + 4 * e[7]), _mm_loadu_ps(table + 4 * e[3]));
        // 4 x 4 transposes in each half: lanes of red, green, blue and alpha.
        const __m256 t0 = _mm256_unpacklo_ps(r, g);
        const __m256 t1 = _mm256_unpacklo_ps(b, a);
        const __m256 t2 = _mm256_unpackhi_ps(r, g);
        const __m256 t3 = _mm256_unpackhi_ps(b, a);
        r = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        g = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        b = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        a = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        blend8(dst + x, f, r, g, b, a);
    }
    return x;
}
#endif

} // namespace

void PathFiller::flatten(const QPainterPath& path, const QTransform& transform) {
    points_.clear();
    ends_.clear();
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (!points_.empty() && (ends_.empty() || ends_.back() != points_.size())) {
                ends_.push_back(points_.size());
            }
            points_.push_back(transform.map(QPointF(e.x, e.y)));
        } else if (e.isLineTo()) {
            points_.push_back(transform.map(QPointF(e.x, e.y)));
        } else if (e.isCurveTo() && i + 2 < n && !points_.empty()) {
            const QPointF p0 = points_.back();
            const QPointF c1 = transform.map(QPointF(e.x, e.y));
            const QPointF c2 =
                transform.map(QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y));
            const QPointF p3 =
                transform.map(QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y));
            i += 2;
            // The chord's error over a step h is at most h² / 8 times the largest second
            // derivative, 6 max(|p0 - 2 c1 + c2|, |c1 - 2 c2 + p3|).
            const QPointF d1 = p0 - 2 * c1 + c2;
            const QPointF d2 = c1 - 2 * c2 + p3;
            const double dd = std::max(length(d1.x(), d1.y()), length(d2.x(), d2.y()));
            const double want = std::ceil(std::sqrt(6 * dd / (8 * kTolerance)));
            const int segs =
                std::isfinite(want) ? std::clamp(static_cast<int>(want), 1, kMaxCurveSegments) : 1;
            for (int k = 1; k <= segs; ++k) {
                const double t = double(k) / segs;
                const double u = 1 - t;
                const double b0 = u * u * u;
                const double b1 = 3 * u * u * t;
                const double b2 = 3 * u * t * t;
                const double b3 = t * t * t;
                points_.emplace_back(b0 * p0.x() + b1 * c1.x() + b2 * c2.x() + b3 * p3.x(),
                                     b0 * p0.y() + b1 * c1.y() + b2 * c2.y() + b3 * p3.y());
            }
        }
    }
    if (!points_.empty() && (ends_.empty() || ends_.back() != points_.size())) {
        ends_.push_back(points_.size());
    }
}

bool PathFiller::fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QPainterPath& path,
                      const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    flatten(path, transform);
    return rasterise(bits, stride, clip, transform, paint);
}

bool PathFiller::fill(std::uint32_t* bits, qsizetype stride, QRect clip, const QRectF& rect,
                      const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    if (transform.type() <= QTransform::TxScale) {
        return fillAxisAligned(bits, stride, clip, transform.mapRect(rect), transform, paint);
    }
    points_.clear();
    ends_.clear();
    points_.push_back(transform.map(rect.topLeft()));
    points_.push_back(transform.map(rect.topRight()));
    points_.push_back(transform.map(rect.bottomRight()));
    points_.push_back(transform.map(rect.bottomLeft()));
    ends_.push_back(4);
    return rasterise(bits, stride, clip, transform, paint);
}

bool PathFiller::fillCircle(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre,
                            qreal radius, const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    const double m11 = transform.m11();
    const double m12 = transform.m12();
    const double m21 = transform.m21();
    const double m22 = transform.m22();
    // The longer image of the two unit axes bounds the device radius.
    const double deviceRadius = radius * std::max(length(m11, m12), length(m21, m22));
    if (!(deviceRadius > 0) || !std::isfinite(deviceRadius)) {
        return false;
    }
    // Still round on the device (a uniform scale, turned or mirrored) and not too small
    // for its edge to pass for straight across a pixel: covered from the distance alone.
    const double len = length(m11, m12);
    if (deviceRadius >= kDiscFrom && std::abs(m11 * m21 + m12 * m22) <= 1e-9 * len * len &&
        std::abs(length(m21, m22) - len) <= 1e-9 * len) {
        return fillDisc(bits, stride, clip, transform.map(centre), deviceRadius, transform, paint);
    }
    // n sides stray R (1 - cos(pi / n)) from the circle at most.
    const double gap = 1 - kTolerance / deviceRadius;
    const double want = gap > -1 ? std::ceil(std::numbers::pi / std::acos(gap)) : 8;
    const int n = std::clamp(static_cast<int>(want), 8, 4 * kMaxCurveSegments);
    const double step = 2 * std::numbers::pi / n;
    const double cs = std::cos(step);
    const double sn = std::sin(step);
    // Vertices a little outside the circle, so that the polygon's area is the circle's.
    const double r = radius * std::sqrt(step / sn);
    points_.clear();
    ends_.clear();
    double c = 1;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const double ux = centre.x() + r * c;
        const double uy = centre.y() + r * s;
        points_.emplace_back(m11 * ux + m21 * uy + transform.dx(),
                             m12 * ux + m22 * uy + transform.dy());
        const double next = c * cs - s * sn;
        s = s * cs + c * sn;
        c = next;
    }
    ends_.push_back(points_.size());
    return rasterise(bits, stride, clip, transform, paint);
}

namespace {

// A disc's edge pixels: each one's share of the half-plane tangent to the circle nearest
// its centre, less the arc's bulge. Across the pixel the tangent's normal (a, b), a >= b,
// projects to a trapezoid: quadratic ramps of width b at either end of a linear part.
// Pixel i of the run lies `dx0 + i` from the centre across and `dy` down. The scalar loop
// and the wide one take the same steps, so they give the same coverage.
struct DiscEdge {
    float dx0;
    float dy;
    float r;
    float bulge; // 1 / (24 r)
    float opacity;
};

inline float discEdgeCover(const DiscEdge& e, float dx) {
    const float adx = std::abs(dx);
    const float ady = std::abs(e.dy);
    const float d = std::sqrt(dx * dx + e.dy * e.dy);
    const float inv = 1.0f / d;
    const float a = std::max(adx, ady) * inv;
    const float b = std::min(adx, ady) * inv;
    const float u = (e.r - d - e.bulge / (a * a)) + 0.5f * (a + b); // from the far corner
    float c;
    if (u <= 0) {
        c = 0;
    } else if (u >= a + b) {
        c = 1;
    } else if (u < b) {
        c = u * u / (2 * a * b);
    } else if (u <= a) {
        c = (u - 0.5f * b) / a;
    } else {
        const float v = a + b - u;
        c = 1 - v * v / (2 * a * b);
    }
    return c * e.opacity;
}

#if LUMATAP_RASTER_AVX2
// Eight at a time, whole groups: up to seven past n are written too (an edge run is often
// shorter than a group, and a pixel by itself costs as much as eight).
LUMATAP_AVX2_TARGET void discEdgeAvx2(const DiscEdge& e, float* cover, int n) {
    const __m256 lane = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 dy = _mm256_set1_ps(e.dy);
    const __m256 ady = _mm256_andnot_ps(sign, dy);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 two = _mm256_set1_ps(2);
    for (int i = 0; i < n; i += 8) {
        const __m256 dx =
            _mm256_add_ps(_mm256_set1_ps(e.dx0), _mm256_add_ps(_mm256_set1_ps(float(i)), lane));
        const __m256 adx = _mm256_andnot_ps(sign, dx);
        const __m256 d =
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)));
        const __m256 inv = _mm256_div_ps(one, d);
        const __m256 a = _mm256_mul_ps(_mm256_max_ps(adx, ady), inv);
        const __m256 b = _mm256_mul_ps(_mm256_min_ps(adx, ady), inv);
        const __m256 ab = _mm256_add_ps(a, b);
        const __m256 u = _mm256_add_ps(
            _mm256_sub_ps(_mm256_sub_ps(_mm256_set1_ps(e.r), d),
                          _mm256_div_ps(_mm256_set1_ps(e.bulge), _mm256_mul_ps(a, a))),
            _mm256_mul_ps(half, ab));
        const __m256 twoAb = _mm256_mul_ps(_mm256_mul_ps(two, a), b);
        const __m256 v = _mm256_sub_ps(ab, u);
        const __m256 low = _mm256_div_ps(_mm256_mul_ps(u, u), twoAb);
        const __m256 mid = _mm256_div_ps(_mm256_sub_ps(u, _mm256_mul_ps(half, b)), a);
        const __m256 high = _mm256_sub_ps(one, _mm256_div_ps(_mm256_mul_ps(v, v), twoAb));
        __m256 c = _mm256_blendv_ps(high, mid, _mm256_cmp_ps(u, a, _CMP_LE_OQ));
        c = _mm256_blendv_ps(c, low, _mm256_cmp_ps(u, b, _CMP_LT_OQ));
        c = _mm256_blendv_ps(c, one, _mm256_cmp_ps(u, ab, _CMP_GE_OQ));
        c = _mm256_blendv_ps(c, zero, _mm256_cmp_ps(u, zero, _CMP_LE_OQ));
        _mm256_storeu_ps(cover + i, _mm256_mul_ps(c, _mm256_set1_ps(e.opacity)));
    }
}
#endif

} // namespace

bool PathFiller::fillDisc(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre,
                          double radius, const QTransform& transform, const Paint& paint) {
    const double cx = centre.x();
    const double cy = centre.y();
    if (!std::isfinite(cx) || !std::isfinite(cy)) {
        return false;
    }
    // Clamped before the conversion: a centre far off the clip must not overflow an int.
    const auto toInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    const int left = std::max(clip.left(), toInt(std::floor(cx - radius)));
    const int right = std::min(clip.right() + 1, toInt(std::ceil(cx + radius)));
    const int rowFrom = std::max(clip.top(), toInt(std::floor(cy - radius)));
    const int rowTo = std::min(clip.bottom() + 1, toInt(std::ceil(cy + radius)));
    if (left >= right || rowFrom >= rowTo) {
        return true;
    }
    width_ = right - left;
    height_ = rowTo - rowFrom;
    const auto r = static_cast<float>(radius);
    // The arc bulges from its tangent by x^2 / 2R: over a chord of 1 / a through the pixel
    // that takes 1 / (24 R a^2) of its area, taken off the distance.
    const float bulge = 1 / (24 * r);
#if LUMATAP_RASTER_AVX2
    const bool avx2 = cpuHasAvx2();
#endif
    if (cover_.size() < static_cast<std::size_t>(width_) + 8) {
        cover_.resize(static_cast<std::size_t>(width_) + 8); // room for the edges' last group
    }
    return paintRows(
        bits, stride, clip, transform, paint, left, rowFrom,
        [&, cx, cy, r, bulge, left, right, rowFrom](int row, int& lo, int& end) {
            const auto dy = static_cast<float>(rowFrom + row + 0.5 - cy);
            const float ady = std::abs(dy);
            // Pixels whose square comes within r of the centre, and those wholly inside.
            const float near = std::max(ady - 0.5f, 0.0f);
            if (near >= r) {
                return false;
            }
            const float reach = std::sqrt(r * r - near * near);
            const int x0 = std::max(left, static_cast<int>(std::floor(cx - reach)));
            const int x1 = std::min(right, static_cast<int>(std::ceil(cx + reach)));
            if (x0 >= x1) {
                return false;
            }
            const float far = ady + 0.5f;
            const float inner = far < r ? std::sqrt(r * r - far * far) - 0.5f : -1.0f;
            float* cover = cover_.data() - left;
            const auto edge = [&](int from, int to) {
                const DiscEdge e{static_cast<float>(from + 0.5 - cx), dy, r, bulge, paint.opacity};
#if LUMATAP_RASTER_AVX2
                if (avx2) {
                    // What it writes past the run is inside (filled next) or outside the row
                    // (its padding clears it).
                    discEdgeAvx2(e, cover + from, to - from);
                    return;
                }
#endif
                for (int i = 0; from + i < to; ++i) {
                    cover[from + i] = discEdgeCover(e, e.dx0 + float(i));
                }
            };
            // Wholly inside: the pixels whose centres lie within `inner` of the centre's column.
            const int in0 = std::clamp(static_cast<int>(std::ceil(cx - inner - 0.5)), x0, x1);
            const int in1 = std::clamp(static_cast<int>(std::floor(cx + inner - 0.5)) + 1, in0, x1);
            edge(x0, in0);
            std::fill(cover + in0, cover + in1, paint.opacity);
            edge(in1, x1);
            lo = x0 - left;
            end = x1 - left;
            return true;
        });
}

bool PathFiller::fill(std::uint32_t* bits, qsizetype stride, QRect clip,
                      const std::vector<QPointF>& points, const std::vector<std::size_t>& ends,
                      const QTransform& transform, const Paint& paint) {
    if (!transform.isAffine()) {
        return false;
    }
    points_.assign(points.begin(), points.end());
    ends_.assign(ends.begin(), ends.end());
    return rasterise(bits, stride, clip, transform, paint);
}

bool PathFiller::fillAxisAligned(std::uint32_t* bits, qsizetype stride, QRect clip, QRectF device,
                                 const QTransform& transform, const Paint& paint) {
    if (clip.isEmpty()) {
        return true;
    }
    // Only what lies inside the clip counts: the coverage there is the same.
    const double x0 = std::max(device.left(), double(clip.left()));
    const double x1 = std::min(device.right(), double(clip.right() + 1));
    const double y0 = std::max(device.top(), double(clip.top()));
    const double y1 = std::min(device.bottom(), double(clip.bottom() + 1));
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) {
        return false;
    }
    if (!(x0 < x1) || !(y0 < y1)) {
        return true;
    }
    const int left = static_cast<int>(std::floor(x0));
    const int right = static_cast<int>(std::ceil(x1));
    const int rowFrom = static_cast<int>(std::floor(y0));
    width_ = right - left;
    height_ = static_cast<int>(std::ceil(y1)) - rowFrom;
    across_.resize(static_cast<std::size_t>(width_));
    for (int i = 0; i < width_; ++i) {
        const double share = std::min(x1, double(left + i + 1)) - std::max(x0, double(left + i));
        across_[static_cast<std::size_t>(i)] = static_cast<float>(share) * paint.opacity;
    }
    return paintRows(bits, stride, clip, transform, paint, left, rowFrom,
                     [this, y0, y1, rowFrom](int r, int& lo, int& end) {
                         const int y = rowFrom + r;
                         const auto down = static_cast<float>(std::min(y1, double(y + 1)) -
                                                              std::max(y0, double(y)));
                         lo = 0;
                         end = width_;
                         float* cover = cover_.data();
                         const float* share = across_.data();
                         for (int i = 0; i < end; ++i) {
                             cover[i] = share[i] * down;
                         }
                         return true;
                     });
}

// Adds the signed area that the edge from (x0, y0) to (x1, y1) (buffer coordinates) leaves to
// its right, row by row; a running sum along each row then gives the coverage.
void PathFiller::addLine(float x0, float y0, float x1, float y1) {
    if (y0 == y1) {
        return;
    }
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const float dxdy = (x1 - x0) / (y1 - y0);
    const int rowFrom = floorOf(std::clamp(y0, 0.0f, float(height_)));
    const int rowTo = ceilOf(std::clamp(y1, 0.0f, float(height_)));
    // Rounding must not carry x out of the buffer.
    const float xMax = float(width_ - 2);
    if (x0 == x1) {
        // A vertical edge splits every row's coverage alike: the general loop's
        // one-pixel case, without its per-row search.
        const float xc = std::clamp(x0, 0.0f, xMax);
        const int xi = floorOf(xc);
        const float right = xc - float(xi);
        for (int y = rowFrom; y < rowTo; ++y) {
            float* row = acc_.data() + static_cast<std::size_t>(y) * width_;
            Span& span = spans_[static_cast<std::size_t>(y)];
            const float d = (std::min(float(y + 1), y1) - std::max(float(y), y0)) * dir;
            span.lo = std::min(span.lo, xi);
            span.hi = std::max(span.hi, xi + 1);
            row[xi] += d - d * right;
            row[xi + 1] += d * right;
        }
        return;
    }
    float x = std::clamp(x0 + (std::max(y0, float(rowFrom)) - y0) * dxdy, 0.0f, xMax);
    for (int y = rowFrom; y < rowTo; ++y) {
        float* row = acc_.data() + static_cast<std::size_t>(y) * width_;
        Span& span = spans_[static_cast<std::size_t>(y)];
        const float dy = std::min(float(y + 1), y1) - std::max(float(y), y0);
        const float xnext = std::clamp(x + dxdy * dy, 0.0f, xMax);
        const float d = dy * dir;
        const float xa = std::min(x, xnext);
        const float xb = std::max(x, xnext);
        const int xai = floorOf(xa);
        const auto xaFloor = float(xai);
        const int xbi = ceilOf(xb);
        const auto xbCeil = float(xbi);
        span.lo = std::min(span.lo, xai);
        span.hi = std::max(span.hi, std::max(xbi, xai + 1));
        if (xbi <= xai + 1) {
            // Within one pixel: split by where the edge crosses it on average.
            const float xmf = 0.5f * (x + xnext) - xaFloor;
            row[xai] += d - d * xmf;
            row[xai + 1] += d * xmf;
        } else {
            const float s = 1 / (xb - xa);
            const float xaf = xa - xaFloor;
            const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
            const float xbf = xb - xbCeil + 1;
            const float am = 0.5f * s * xbf * xbf;
            row[xai] += d * a0;
            if (xbi == xai + 2) {
                row[xai + 1] += d * (1 - a0 - am);
            } else {
                const float a1 = s * (1.5f - xaf);
                row[xai + 1] += d * (a1 - a0);
                for (int xi = xai + 2; xi < xbi - 1; ++xi) {
                    row[xi] += d * s;
                }
                const float a2 = a1 + float(xbi - xai - 3) * s;
                row[xbi - 1] += d * (1 - a2 - am);
            }
            row[xbi] += d * am;
        }
        x = xnext;
    }
}

bool PathFiller::rasterise(std::uint32_t* bits, qsizetype stride, QRect clip,
                           const QTransform& transform, const Paint& paint) {
    if (points_.empty() || clip.isEmpty()) {
        return true;
    }
    double minX = points_[0].x();
    double maxX = minX;
    double minY = points_[0].y();
    double maxY = minY;
    for (const QPointF& p : points_) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) ||
        !std::isfinite(maxY)) {
        return false;
    }
    const int rowFrom = std::max(clip.top(), static_cast<int>(std::floor(minY)));
    const int rowTo = std::min(clip.bottom() + 1, static_cast<int>(std::ceil(maxY)));
    if (rowFrom >= rowTo || maxX < clip.left() || minX > clip.right() + 1) {
        return true; // nothing of it inside the clip
    }
    // Rows are clipped while the edges are added; columns are not (an edge left of the clip
    // still covers what lies right of it), so the box must stay reasonably narrow.
    const double span = maxX - minX;
    if (span > 3.0 * clip.width() + 1024) {
        return false;
    }
    const int left = static_cast<int>(std::floor(minX));
    width_ = static_cast<int>(std::ceil(maxX)) - left + 3;
    height_ = rowTo - rowFrom;
    const std::size_t need = static_cast<std::size_t>(width_) * height_;
    if (acc_.size() < need) {
        acc_.resize(need, 0.0f);
    }
    spans_.assign(static_cast<std::size_t>(height_), Span{width_, -1});
    // Vertical edges wait for their rows. A row that only vertical edges cross, each from
    // its top to its bottom, has the coverage of the row above when the same edges cross
    // that one: a bar's body is summed once, not row by row. More than a few go in at once,
    // as the other edges do, so that no row has to look through a long list.
    constexpr std::size_t kDeferredVerticals = 8;
    constexpr float kDeferredLength = 4;
    verticals_.clear();
    const float xMax = float(width_ - 2);
    std::size_t begin = 0;
    for (const std::size_t end : ends_) {
        for (std::size_t i = begin; i < end; ++i) {
            const QPointF& a = points_[i];
            const QPointF& b = points_[i + 1 < end ? i + 1 : begin]; // closing edge
            const auto x0 = static_cast<float>(a.x() - left);
            const auto y0 = static_cast<float>(a.y() - rowFrom);
            const auto x1 = static_cast<float>(b.x() - left);
            const auto y1 = static_cast<float>(b.y() - rowFrom);
            // Only edges a few rows long can leave rows to share.
            if (x0 == x1 && std::abs(y1 - y0) >= kDeferredLength) {
                // As addLine has it: x kept inside the buffer.
                const float xc = std::clamp(x0, 0.0f, xMax);
                const float xf = std::floor(xc);
                verticals_.push_back({static_cast<int>(xf), xc - xf, std::min(y0, y1),
                                      std::max(y0, y1), y0 < y1 ? 1.0f : -1.0f});
            } else {
                addLine(x0, y0, x1, y1);
            }
        }
        begin = end;
    }
    if (verticals_.size() > kDeferredVerticals) {
        for (const Vertical& v : verticals_) {
            const float x = float(v.x) + v.right;
            addLine(x, v.dir > 0 ? v.y0 : v.y1, x, v.dir > 0 ? v.y1 : v.y0);
        }
        verticals_.clear();
    }
    // Per row: whether a vertical edge ends inside it, and whether the vertical edges that
    // cross it differ from those crossing the row above.
    constexpr std::uint8_t kEndsInside = 1;
    constexpr std::uint8_t kNewSet = 2;
    if (!verticals_.empty()) {
        rowKind_.assign(static_cast<std::size_t>(height_), 0);
        const auto mark = [this](float at, std::uint8_t kind) {
            if (at >= 0 && at < float(height_)) {
                rowKind_[static_cast<std::size_t>(at)] |= kind;
            }
        };
        for (const Vertical& v : verticals_) {
            const float fullFrom = std::ceil(v.y0);
            const float fullTo = std::floor(v.y1);
            if (fullFrom != v.y0) {
                mark(std::floor(v.y0), kEndsInside);
            }
            if (fullTo != v.y1) {
                mark(fullTo, kEndsInside);
            }
            mark(fullFrom, kNewSet);
            mark(fullTo, kNewSet);
        }
    }

    if (verticals_.empty()) {
        return paintRows(bits, stride, clip, transform, paint, left, rowFrom,
                         [this, &paint](int r, int& lo, int& spanEnd) {
                             // Only the cells the edges touched hold coverage: left of them it
                             // is 0 and right of them too, the row's deltas summing to nothing.
                             const Span touched = spans_[static_cast<std::size_t>(r)];
                             if (touched.hi < touched.lo) {
                                 return false;
                             }
                             sumRow(r, touched, paint.opacity, lo, spanEnd);
                             return true;
                         });
    }
    return paintRows(bits, stride, clip, transform, paint, left, rowFrom,
                     [this, &paint, plain = -2, plainLo = 0, plainEnd = 0,
                      plainCovered = false](int r, int& lo, int& spanEnd) mutable {
                         Span& touched = spans_[static_cast<std::size_t>(r)];
                         const std::uint8_t kind = rowKind_[static_cast<std::size_t>(r)];
                         // A plain row: only vertical edges, each across the whole row.
                         const bool isPlain = touched.hi < touched.lo && (kind & kEndsInside) == 0;
                         if (isPlain && plain == r - 1 && (kind & kNewSet) == 0) {
                             plain = r;
                             lo = plainLo;
                             spanEnd = plainEnd;
                             return plainCovered; // cover_ still holds the row above
                         }
                         plain = isPlain ? r : -2;
                         float* acc = acc_.data() + static_cast<std::size_t>(r) * width_;
                         for (const Vertical& v : verticals_) {
                             const float dy =
                                 std::min(float(r + 1), v.y1) - std::max(float(r), v.y0);
                             if (dy <= 0) {
                                 continue;
                             }
                             const float d = dy * v.dir;
                             touched.lo = std::min(touched.lo, v.x);
                             touched.hi = std::max(touched.hi, v.x + 1);
                             acc[v.x] += d - d * v.right;
                             acc[v.x + 1] += d * v.right;
                         }
                         plainCovered = touched.hi >= touched.lo;
                         if (!plainCovered) {
                             return false;
                         }
                         sumRow(r, touched, paint.opacity, lo, spanEnd);
                         plainLo = lo;
                         plainEnd = spanEnd;
                         return true;
                     });
}

// The running sum of a row's deltas is its coverage, times the global alpha; the deltas
// are zeroed on the way.
void PathFiller::sumRow(int r, Span touched, float opacity, int& lo, int& spanEnd) {
    float* acc = acc_.data() + static_cast<std::size_t>(r) * width_;
    spanEnd = std::min(width_, touched.lo + ((touched.hi + 1 - touched.lo + 3) & ~3));
    lo = touched.lo;
    float sum = 0;
    int i = touched.lo;
#if LUMATAP_RASTER_SSE2
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 alpha = _mm_set1_ps(opacity);
        const __m128 signBit = _mm_set1_ps(-0.0f);
        __m128 carry = _mm_setzero_ps();
        for (; i + 4 <= spanEnd; i += 4) {
            // Prefix sum of four deltas, plus what came before them.
            __m128 v = _mm_loadu_ps(acc + i);
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
            v = _mm_add_ps(v, carry);
            carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
            _mm_storeu_ps(acc + i, _mm_setzero_ps());
            const __m128 covered = _mm_min_ps(one, _mm_andnot_ps(signBit, v));
            _mm_storeu_ps(cover_.data() + i, _mm_mul_ps(covered, alpha));
        }
        sum = _mm_cvtss_f32(carry);
    }
#endif
    for (; i < spanEnd; ++i) {
        sum += acc[i];
        acc[i] = 0;
        cover_[static_cast<std::size_t>(i)] = std::min(1.0f, std::abs(sum)) * opacity;
    }
}

template <typename CoverRow>
bool PathFiller::paintRows(std::uint32_t* bits, qsizetype stride, QRect clip,
                           const QTransform& transform, const Paint& paint, int left, int rowFrom,
                           CoverRow coverRow) {
    // Gradient offset at a device pixel centre: t = gx x + gy y + g0 along a linear one;
    // the distance from the centre over the radius, in user space, for a radial one.
    double gx = 0;
    double gy = 0;
    double g0 = 0;
    const bool radial = paint.gradient != nullptr && !paint.gradient->isLinear();
    QTransform toUser;
    if (radial) {
        toUser = transform.inverted();
    } else if (paint.gradient != nullptr) {
        if (const std::optional<Gradient::Ramp> ramp = paint.gradient->deviceRamp(transform)) {
            gx = ramp->gx;
            gy = ramp->gy;
            g0 = ramp->g0;
        }
    }
    const bool perPixel = radial || (paint.gradient != nullptr && std::abs(gx) * width_ > 1e-4);
    const int colFrom = std::max(clip.left(), left);
    const int colTo = std::min(clip.right() + 1, left + width_);
    float colour[4] = {paint.colour[0], paint.colour[1], paint.colour[2], paint.colour[3]};
    // A colour per pixel comes from a table of the gradient, as Qt's does, sized by how
    // many device pixels the gradient spans; a shape with fewer pixels than half the table
    // asks the gradient itself.
    int tableSize = kTableSize;
    if (perPixel) {
        const double across =
            radial ? paint.gradient->radius() * std::sqrt(std::abs(transform.determinant()))
                   : 1 / std::hypot(gx, gy);
        const double want = std::ceil(kTablePerPixel * across) + 2;
        if (std::isfinite(want)) {
            tableSize = static_cast<int>(std::clamp(want, double(kTableMin), double(kTableSize)));
        }
    }
    // A gradient that runs across only has one colour per column: worked out once, not per row.
    const bool perColumn = perPixel && !radial && std::abs(gy) * (height_ + 1) <= 1e-4;
    const std::size_t lookups =
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(perColumn ? 1 : height_);
    const bool table = perPixel && lookups >= std::size_t(tableSize) / 2;
    if (table) {
        paint.gradient->premultipliedTable(table_.data(), tableSize);
#if LUMATAP_RASTER_AVX2
        if (radial && cpuHasAvx2()) {
            packTable(table_.data(), tableSize, packed_.data());
        }
#endif
    }
    const auto tableLast = static_cast<float>(tableSize - 1);
    const auto colourAt = [&](double t, float* out) {
        if (table) {
            std::copy_n(table_.data() + 4 * tableIndex(t, tableSize), 4, out);
        } else {
            paint.gradient->premultipliedAt(t, out);
        }
    };
    if (cover_.size() < static_cast<std::size_t>(width_)) {
        cover_.resize(static_cast<std::size_t>(width_));
    }
    // Under a radial gradient each row's run is widened to whole groups of eight where the
    // buffer allows: the wide loops then take it all, with no tail of pixels each costing a
    // square root and a look-up. The pixels added have no coverage and leave the target as
    // it is. (Narrow runs in one colour would only gain work: the equalizer's bars.)
    const auto coverRun = [this, &coverRow, radial](int r, int& lo, int& spanEnd) {
        if (!coverRow(r, lo, spanEnd)) {
            return false;
        }
        if (!radial) {
            return true;
        }
        const int want = (spanEnd - lo + 7) & ~7;
        const int to = std::min(width_, lo + want);
        const int from = std::max(0, to - want);
        std::fill(cover_.data() + from, cover_.data() + lo, 0.0f);
        std::fill(cover_.data() + spanEnd, cover_.data() + to, 0.0f);
        lo = from;
        spanEnd = to;
        return true;
    };
    float* cover = cover_.data() - left; // indexed by device x
#if LUMATAP_RASTER_AVX2
    const bool avx2 = cpuHasAvx2();
#endif
    // Lanes of red, green, blue and alpha, each indexed by device x.
    std::array<float*, 4> across{};
    if (perColumn && colFrom < colTo) {
        const auto n = static_cast<std::size_t>(width_);
        columns_.resize(4 * n);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            across[ch] = columns_.data() + ch * n - left;
        }
        // Through the middle row: along it the colour changes by less than 1e-4.
        const double t0 = gy * (rowFrom + 0.5 * height_) + g0;
        for (int x = colFrom; x < colTo; ++x) {
            colourAt(t0 + gx * (x + 0.5), colour);
            for (std::size_t ch = 0; ch < 4; ++ch) {
                across[ch][x] = colour[ch];
            }
        }
    }
#if LUMATAP_RASTER_AVX2
    if (avx2 && !radial && !perColumn && !perPixel) {
        const auto rowColour = [&](int y, int x, float out[4]) {
            if (paint.gradient != nullptr) {
                const double rowT = gy * (y + 0.5) + g0;
                paint.gradient->premultipliedAt(rowT + gx * (x + 0.5), out);
            } else {
                std::copy_n(paint.colour, 4, out);
            }
        };
        blendRowsAvx2(bits, stride, cover, height_, rowFrom, colFrom, colTo, left, coverRun,
                      rowColour);
        return true;
    }
#endif
    for (int r = 0; r < height_; ++r) {
        const int y = rowFrom + r;
        int lo = 0;
        int spanEnd = 0;
        if (!coverRun(r, lo, spanEnd)) {
            continue;
        }
        std::uint32_t* dst = bits + y * stride;
        const int rowFromX = std::max(colFrom, left + lo);
        const int rowToX = std::min(colTo, left + spanEnd);
        const double rowT = gy * (y + 0.5) + g0;
        if (radial) {
            // The distance from the centre in user space, stepped along the row.
            const QPointF c = paint.gradient->start();
            const double radius = paint.gradient->radius();
            const QPointF u0 = toUser.map(QPointF(rowFromX + 0.5, y + 0.5)) - c;
            const double sx = toUser.m11();
            const double sy = toUser.m12();
            double ux = u0.x();
            double uy = u0.y();
            int x = rowFromX;
#if LUMATAP_RASTER_AVX2
            if (table && avx2) {
                x = blendRadialAvx2(dst, cover, x, rowToX, ux, uy, sx, sy,
                                    static_cast<float>(1 / radius), table_.data(), packed_.data(),
                                    tableLast);
            }
#endif
#if LUMATAP_RASTER_SSE2
            if (table) {
                const __m128 lane = _mm_set_ps(3, 2, 1, 0);
                const __m128 lx = _mm_mul_ps(lane, _mm_set1_ps(static_cast<float>(sx)));
                const __m128 ly = _mm_mul_ps(lane, _mm_set1_ps(static_cast<float>(sy)));
                const __m128 inv = _mm_set1_ps(static_cast<float>(1 / radius));
                for (; x + 4 <= rowToX; x += 4, ux += 4 * sx, uy += 4 * sy) {
                    const __m128 f = _mm_loadu_ps(cover + x);
                    if (!anyCovered(f)) {
                        continue;
                    }
                    const __m128 px = _mm_add_ps(_mm_set1_ps(static_cast<float>(ux)), lx);
                    const __m128 py = _mm_add_ps(_mm_set1_ps(static_cast<float>(uy)), ly);
                    const __m128 t = _mm_mul_ps(
                        _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py))), inv);
                    __m128 cr, cg, cb, ca;
                    gather4(table_.data(), tableLast, t, cr, cg, cb, ca);
                    blend4(dst + x, f, cr, cg, cb, ca);
                }
            }
#endif
            for (; x < rowToX; ++x, ux += sx, uy += sy) {
                if (cover[x] >= 1.0f / 1024) {
                    colourAt(std::sqrt(ux * ux + uy * uy) / radius, colour);
                    dst[x] = blendColour(dst[x], colour, cover[x]);
                }
            }
            continue;
        }
        if (perColumn) {
            int x = rowFromX;
#if LUMATAP_RASTER_AVX2
            if (avx2) {
                x = blendColumnsAvx2(dst, cover, x, rowToX, across);
            }
#endif
#if LUMATAP_RASTER_SSE2
            for (; x + 4 <= rowToX; x += 4) {
                const __m128 f = _mm_loadu_ps(cover + x);
                if (anyCovered(f)) {
                    blend4(dst + x, f, _mm_loadu_ps(across[0] + x), _mm_loadu_ps(across[1] + x),
                           _mm_loadu_ps(across[2] + x), _mm_loadu_ps(across[3] + x));
                }
            }
#endif
            for (; x < rowToX; ++x) {
                if (cover[x] >= 1.0f / 1024) {
                    const float c[4] = {across[0][x], across[1][x], across[2][x], across[3][x]};
                    dst[x] = blendColour(dst[x], c, cover[x]);
                }
            }
            continue;
        }
        if (perPixel) {
            double t = rowT + gx * (rowFromX + 0.5);
            int x = rowFromX;
#if LUMATAP_RASTER_SSE2
            if (table) {
                const __m128 lt =
                    _mm_mul_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(static_cast<float>(gx)));
                for (; x + 4 <= rowToX; x += 4, t += 4 * gx) {
                    const __m128 f = _mm_loadu_ps(cover + x);
                    if (!anyCovered(f)) {
                        continue;
                    }
                    __m128 cr, cg, cb, ca;
                    const __m128 at = _mm_add_ps(_mm_set1_ps(static_cast<float>(t)), lt);
                    gather4(table_.data(), tableLast, at, cr, cg, cb, ca);
                    blend4(dst + x, f, cr, cg, cb, ca);
                }
            }
#endif
            for (; x < rowToX; ++x, t += gx) {
                if (cover[x] >= 1.0f / 1024) {
                    colourAt(t, colour);
                    dst[x] = blendColour(dst[x], colour, cover[x]);
                }
            }
            continue;
        }
        if (paint.gradient != nullptr) {
            paint.gradient->premultipliedAt(rowT + gx * (rowFromX + 0.5), colour);
        }
        int x = rowFromX; // four at a time: with AVX2 these rows went to blendRowsAvx2
#if LUMATAP_RASTER_SSE2
        const __m128 cr = _mm_set1_ps(colour[0]);
        const __m128 cg = _mm_set1_ps(colour[1]);
        const __m128 cb = _mm_set1_ps(colour[2]);
        const __m128 ca = _mm_set1_ps(colour[3]);
        for (; x + 4 <= rowToX; x += 4) {
            const __m128 f = _mm_loadu_ps(cover + x);
            if (anyCovered(f)) {
                blend4(dst + x, f, cr, cg, cb, ca);
            }
        }
#endif
        for (; x < rowToX; ++x) {
            if (cover[x] >= 1.0f / 1024) {
                dst[x] = blendColour(dst[x], colour, cover[x]);
            }
        }
    }
    return true;
}

} // namespace lumatap::render
