#include "render/coverage.h"

#include <algorithm>
#include <cmath>

namespace lumatap::render {

namespace {

// Floor and ceiling of a value that is not negative and fits an int: the cast truncates.
// (The build's baseline has no rounding instruction; std::floor is a longer sequence.)
inline int floorOf(float v) {
    return static_cast<int>(v);
}
inline int ceilOf(float v) {
    const int i = static_cast<int>(v);
    return i + (float(i) < v ? 1 : 0);
}

// Vertical edges wait for their rows (see polygons()): at most this many, each at least
// this many rows long.
constexpr std::size_t kDeferredVerticals = 8;
constexpr float kDeferredLength = 4;

} // namespace

void Coverage::start(Kind kind, float opacity) {
    kernels_ = &simd::kernels();
    kind_ = kind;
    opacity_ = opacity;
    width_ = 0;
    height_ = 0;
}

void Coverage::growCover(std::size_t n) {
    if (cover_.size() < n) {
        cover_.resize(n);
    }
}

void Coverage::widen(int& lo, int& end, int group) {
    const int want = (end - lo + group - 1) / group * group;
    const int to = std::min(width_, lo + want);
    const int from = std::max(0, to - want);
    std::fill(cover_.data() + from, cover_.data() + lo, 0.0f);
    std::fill(cover_.data() + end, cover_.data() + to, 0.0f);
    lo = from;
    end = to;
}

// Polygons -------------------------------------------------------------------------------

bool Coverage::polygons(QRect clip, const std::vector<QPointF>& points,
                        const std::vector<std::size_t>& ends, float opacity) {
    start(Kind::Polygons, opacity);
    if (points.empty() || clip.isEmpty()) {
        return true;
    }
    double minX = points[0].x();
    double maxX = minX;
    double minY = points[0].y();
    double maxY = minY;
    for (const QPointF& p : points) {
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
    left_ = static_cast<int>(std::floor(minX));
    top_ = rowFrom;
    width_ = static_cast<int>(std::ceil(maxX)) - left_ + 3;
    height_ = rowTo - rowFrom;
    const std::size_t need = static_cast<std::size_t>(width_) * height_;
    if (acc_.size() < need) {
        acc_.resize(need, 0.0f);
    }
    spans_.assign(static_cast<std::size_t>(height_), Span{width_, -1});
    growCover(static_cast<std::size_t>(width_));
    // Vertical edges wait for their rows. A row that only vertical edges cross, each from
    // its top to its bottom, has the coverage of the row above when the same edges cross
    // that one: a bar's body is summed once, not row by row. More than a few go in at once,
    // as the other edges do, so that no row has to look through a long list.
    verticals_.clear();
    const float xMax = float(width_ - 2);
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        for (std::size_t i = begin; i < end; ++i) {
            const QPointF& a = points[i];
            const QPointF& b = points[i + 1 < end ? i + 1 : begin]; // closing edge
            const auto x0 = static_cast<float>(a.x() - left_);
            const auto y0 = static_cast<float>(a.y() - rowFrom);
            const auto x1 = static_cast<float>(b.x() - left_);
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
    if (verticals_.empty()) {
        return true;
    }
    kind_ = Kind::PolygonsAndVerticals;
    plain_ = -2;
    plainLo_ = 0;
    plainEnd_ = 0;
    plainCovered_ = false;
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
    return true;
}

// Adds the signed area that the edge from (x0, y0) to (x1, y1) (buffer coordinates) leaves to
// its right, row by row; a running sum along each row then gives the coverage.
void Coverage::addLine(float x0, float y0, float x1, float y1) {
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

// Discs ----------------------------------------------------------------------------------

bool Coverage::disc(QRect clip, QPointF centre, double radius, float opacity) {
    start(Kind::Disc, opacity);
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
    left_ = left;
    top_ = rowFrom;
    width_ = right - left;
    height_ = rowTo - rowFrom;
    cx_ = cx;
    cy_ = cy;
    radius_ = static_cast<float>(radius);
    // The arc bulges from its tangent by x^2 / 2R: over a chord of 1 / a through the pixel
    // that takes 1 / (24 R a^2) of its area, taken off the distance.
    bulge_ = 1 / (24 * radius_);
    growCover(static_cast<std::size_t>(width_) + 8); // room for the edges' last group
    return true;
}

// Rectangles -----------------------------------------------------------------------------

bool Coverage::rectangle(QRect clip, QRectF device, float opacity) {
    start(Kind::Rectangle, opacity);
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
    left_ = static_cast<int>(std::floor(x0));
    top_ = static_cast<int>(std::floor(y0));
    width_ = static_cast<int>(std::ceil(x1)) - left_;
    height_ = static_cast<int>(std::ceil(y1)) - top_;
    y0_ = y0;
    y1_ = y1;
    across_.resize(static_cast<std::size_t>(width_));
    for (int i = 0; i < width_; ++i) {
        const double share = std::min(x1, double(left_ + i + 1)) - std::max(x0, double(left_ + i));
        across_[static_cast<std::size_t>(i)] = static_cast<float>(share) * opacity;
    }
    growCover(static_cast<std::size_t>(width_));
    return true;
}

} // namespace lumatap::render
