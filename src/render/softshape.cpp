#include "render/softshape.h"

#include "render/blur.h"
#include "render/simd/kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace lumatap::render {

namespace {

// Disc profiles: one per sixteenth of a standard deviation of radius, each sampled every
// sixteenth of a standard deviation; a disc between two ratios blends their profiles.
constexpr int kRatioSteps = 16;
constexpr int kProfileSteps = 16;
// How far past the rim a disc's glow reaches, in standard deviations: as far as the
// exact blur's taps, cut at 3 sigma; the profile there is below half a level.
constexpr double kProfileTail = 3;

// e^-x I0(x): the modified Bessel function without its exponential growth.
double scaledBesselI0(double x) {
    if (x > 15) {
        const double y = 1 / x;
        return (1 + y * (1.0 / 8 + y * (9.0 / 128 + y * (225.0 / 3072 + y * 11025.0 / 98304)))) /
               std::sqrt(2 * std::numbers::pi * x);
    }
    const double q = x * x / 4;
    double term = 1;
    double sum = 1;
    for (int j = 1; j < 80 && term > 1e-13 * sum; ++j) {
        term *= q / (double(j) * j);
        sum += term;
    }
    return sum * std::exp(-x);
}

// The mass of a unit Gaussian centred at distance u from the centre of a disc of radius
// rho: the integral over the disc's radius r of r e^(-(r² + u²) / 2) I0(r u).
double discMass(double u, double rho) {
    const double lo = std::max(0.0, u - 8);
    const double hi = std::min(rho, u + 8);
    if (!(hi > lo)) {
        return 0;
    }
    const int n = 2 * std::max(4, static_cast<int>(std::ceil((hi - lo) / 0.2))); // Simpson
    const double h = (hi - lo) / n;
    const auto f = [u](double r) {
        return r * std::exp(-0.5 * (r - u) * (r - u)) * scaledBesselI0(r * u);
    };
    double sum = f(lo) + f(hi);
    for (int i = 1; i < n; ++i) {
        sum += (i % 2 == 1 ? 4 : 2) * f(lo + i * h);
    }
    return std::clamp(sum * h / 3, 0.0, 1.0);
}

// The paint's gradient offset across device pixels, when it is linear.
std::optional<Gradient::Ramp> rampOf(const SoftShapes::Paint& paint) {
    return paint.gradient != nullptr ? paint.gradient->deviceRamp(paint.transform) : std::nullopt;
}

} // namespace

// A shape's extent along one axis, [a, b) in device pixels, as per-pixel coverage.
struct SoftShapes::Coverage {
    double a;
    double b;
    int first; // the first and last pixels it touches
    int last;
    Coverage(double from, double to)
        : a(from)
        , b(to)
        , first(static_cast<int>(std::floor(from)))
        , last(std::max(first, static_cast<int>(std::ceil(to)) - 1)) {}
    float at(int i) const {
        return i < first || i > last
                   ? 0.0f
                   : static_cast<float>(std::min<double>(i + 1, b) - std::max<double>(i, a));
    }
};

SoftShapes::Axis SoftShapes::axisOf(const Paint& paint, const QRectF& deviceRect, double sigma) {
    if (paint.gradient == nullptr) {
        return Axis::Solid;
    }
    const std::optional<Gradient::Ramp> ramp = rampOf(paint);
    if (!ramp) {
        return Axis::Other;
    }
    // A change of colour below a ten-thousandth of the gradient over the blurred extent.
    const double spread = 6 * sigma + 4;
    if (std::abs(ramp->gx) * (deviceRect.width() + spread) <= 1e-4) {
        return Axis::Rows;
    }
    if (std::abs(ramp->gy) * (deviceRect.height() + spread) <= 1e-4) {
        return Axis::Columns;
    }
    return Axis::Other;
}

const std::vector<float>& SoftShapes::profile(int key) {
    if (profiles_.size() <= static_cast<std::size_t>(key)) {
        profiles_.resize(static_cast<std::size_t>(key) + 1);
    }
    auto& slot = profiles_[static_cast<std::size_t>(key)];
    if (!slot) {
        const double rho = double(key) / kRatioSteps;
        const auto n = static_cast<std::size_t>(std::ceil((rho + kProfileTail) * kProfileSteps));
        slot = std::make_unique<std::vector<float>>(n + 2, 0.0f); // ends at zero
        for (std::size_t i = 0; i < n; ++i) {
            (*slot)[i] = static_cast<float>(discMass(double(i) / kProfileSteps, rho));
        }
    }
    return *slot;
}

QRect SoftShapes::disc(std::uint32_t* bits, qsizetype stride, QRect clip, QPointF centre,
                       double radius, double sigma, const float colour[4]) {
    if (!(radius > 0) || !(sigma > 0) || colour[3] <= 0) {
        return {};
    }
    // The exact layer samples the disc's coverage and the Gaussian over whole pixels: two
    // one-pixel boxes more of blur, a twelfth of a pixel² of variance each.
    const double se = std::sqrt(sigma * sigma + 1.0 / 6);
    const double ratio = std::min(radius / se, kMaxDiscRatio);
    const double at = ratio * kRatioSteps;
    const int k0 = static_cast<int>(std::floor(at));
    const auto w = static_cast<float>(at - k0);
    const std::vector<float>& p0 = profile(k0);
    const std::vector<float>& p1 = profile(k0 + 1);
    table_.assign(p1.size(), 0.0f); // the wider of the two
    for (std::size_t i = 0; i < p1.size(); ++i) {
        table_[i] = (1 - w) * (i < p0.size() ? p0[i] : 0.0f) + w * p1[i];
    }
    // The profile falls with the distance: past the first entry below half a level, nothing
    // this disc adds shows, so its reach ends there.
    std::size_t visible = 0;
    while (visible + 2 < table_.size() && table_[visible] * colour[3] >= 0.5f) {
        ++visible;
    }
    if (visible == 0) {
        return {};
    }
    const double reach = double(visible) / kProfileSteps * se;
    const QRect box = QRect(QPoint(static_cast<int>(std::floor(centre.x() - reach)),
                                   static_cast<int>(std::floor(centre.y() - reach))),
                            QPoint(static_cast<int>(std::ceil(centre.x() + reach)),
                                   static_cast<int>(std::ceil(centre.y() + reach)))) &
                      clip;
    if (box.isEmpty()) {
        return {};
    }
    const auto steps = static_cast<float>(kProfileSteps / se); // table entries per pixel
    const auto last = static_cast<float>(table_.size() - 2);
    const float* table = table_.data();
    const auto cx = static_cast<float>(centre.x());
    const simd::Kernels& k = simd::kernels();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        std::uint32_t* dst = bits + y * stride;
        const auto dy = static_cast<float>(y + 0.5 - centre.y());
        const float dy2 = dy * dy;
        // Only the columns within reach on this row.
        const double half = std::sqrt(std::max(0.0, reach * reach - double(dy2)));
        const int right = std::min(box.right(), static_cast<int>(std::ceil(centre.x() + half)));
        const int x = std::max(box.left(), static_cast<int>(std::floor(centre.x() - half)));
        k.softDiscRow(dst, x, right, cx, dy2, steps, last, table, colour);
    }
    return box;
}

void SoftShapes::scalarProfile(const Coverage& cov, int from, int to,
                               std::vector<float>& out) const {
    const int k = static_cast<int>(taps_.size() - 1) / 2;
    const auto tap = [&](int t) {
        return t < -k || t > k ? 0.0f : taps_[static_cast<std::size_t>(t + k)];
    };
    // The taps from offset lo to hi, from their running sums.
    const auto taps = [&](int lo, int hi) {
        if (lo > hi) {
            return 0.0f;
        }
        const auto at = [&](int m) {
            return cumulative_[static_cast<std::size_t>(std::clamp(m + k, 0, 2 * k + 1))];
        };
        return at(hi + 1) - at(lo);
    };
    const float firstCov = cov.at(cov.first);
    const float lastCov = cov.last > cov.first ? cov.at(cov.last) : 0.0f;
    for (int i = from; i < to; ++i) {
        // Whole pixels between the partly covered ends, plus the two ends.
        out[static_cast<std::size_t>(i - from)] = taps(i - cov.last + 1, i - cov.first - 1) +
                                                  firstCov * tap(i - cov.first) +
                                                  lastCov * tap(i - cov.last);
    }
}

void SoftShapes::colourProfile(const Coverage& cov, int from, int to, const Paint& paint, bool rows,
                               double middle, std::vector<float>& out) {
    const int k = static_cast<int>(taps_.size() - 1) / 2;
    const Gradient::Ramp ramp = rampOf(paint).value_or(Gradient::Ramp{}); // axisOf checked it
    // The source: coverage times the colour at each pixel's centre, for the pixels the
    // result reads.
    const int s0 = std::max(cov.first, from - k);
    const int s1 = std::min(cov.last, to - 1 + k);
    const auto n = static_cast<std::size_t>(to - from);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(4 * n), 0.0f);
    if (s0 > s1) {
        return;
    }
    source_.resize(4 * static_cast<std::size_t>(s1 - s0 + 1));
    // Along the other axis the colour does not change: read it through the middle.
    const double along = rows ? ramp.gy : ramp.gx;
    const double base = (rows ? ramp.gx : ramp.gy) * middle + ramp.g0;
    for (int i = s0; i <= s1; ++i) {
        float c[4];
        paint.gradient->premultipliedAt(along * (i + 0.5) + base, c);
        const float f = cov.at(i) * paint.opacity;
        for (int ch = 0; ch < 4; ++ch) {
            source_[4 * static_cast<std::size_t>(i - s0) + static_cast<std::size_t>(ch)] =
                c[ch] * f;
        }
    }
    for (int i = from; i < to; ++i) {
        float acc[4] = {0, 0, 0, 0};
        const int j0 = std::max(s0, i - k);
        const int j1 = std::min(s1, i + k);
        for (int j = j0; j <= j1; ++j) {
            const float w = taps_[static_cast<std::size_t>(i - j + k)];
            const float* s = source_.data() + 4 * static_cast<std::size_t>(j - s0);
            for (int ch = 0; ch < 4; ++ch) {
                acc[ch] += w * s[ch];
            }
        }
        for (int ch = 0; ch < 4; ++ch) {
            out[static_cast<std::size_t>(ch) * n + static_cast<std::size_t>(i - from)] = acc[ch];
        }
    }
}

QRect SoftShapes::rect(std::uint32_t* bits, qsizetype stride, QRect clip, const QRectF& rect,
                       double sigma, const Paint& paint) {
    const Axis axis = axisOf(paint, rect, sigma);
    if (axis == Axis::Other || rect.isEmpty() || !(sigma > 0)) {
        return {};
    }
    gaussianTaps(sigma, taps_);
    const int k = static_cast<int>(taps_.size() - 1) / 2;
    cumulative_.resize(taps_.size() + 1);
    cumulative_[0] = 0;
    for (std::size_t t = 0; t < taps_.size(); ++t) {
        cumulative_[t + 1] = cumulative_[t] + taps_[t];
    }
    const Coverage across(rect.left(), rect.right());
    const Coverage down(rect.top(), rect.bottom());
    const QRect box =
        QRect(QPoint(across.first - k, down.first - k), QPoint(across.last + k, down.last + k)) &
        clip;
    if (box.isEmpty()) {
        return {};
    }
    const auto w = static_cast<std::size_t>(box.width());
    const auto h = static_cast<std::size_t>(box.height());
    across_.resize(4 * w);
    down_.resize(4 * h);
    // The product of a per-column and a per-row factor, channel by channel; the colour
    // sits in whichever of the two varies.
    const auto spread = [](std::vector<float>& v, std::size_t n, const float scale[4]) {
        for (int ch = 3; ch >= 0; --ch) {
            for (std::size_t i = 0; i < n; ++i) {
                v[static_cast<std::size_t>(ch) * n + i] = v[i] * scale[ch];
            }
        }
    };
    const float ones[4] = {1, 1, 1, 1};
    if (axis == Axis::Columns) {
        colourProfile(across, box.left(), box.right() + 1, paint, false, rect.center().y(),
                      across_);
    } else {
        scalarProfile(across, box.left(), box.right() + 1, across_);
        float colour[4] = {1, 1, 1, 1};
        if (axis == Axis::Solid) {
            for (int ch = 0; ch < 4; ++ch) {
                colour[ch] = paint.colour[ch] * paint.opacity;
            }
        }
        spread(across_, w, colour);
    }
    if (axis == Axis::Rows) {
        colourProfile(down, box.top(), box.bottom() + 1, paint, true, rect.center().x(), down_);
    } else {
        scalarProfile(down, box.top(), box.bottom() + 1, down_);
        spread(down_, h, ones);
    }
    const simd::Kernels& kernels = simd::kernels();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const auto j = static_cast<std::size_t>(y - box.top());
        const float d[4] = {down_[j], down_[h + j], down_[2 * h + j], down_[3 * h + j]};
        if (d[3] <= 0) {
            continue;
        }
        kernels.softRow(bits + y * stride, box.left(), box.right() + 1, across_.data(), w, d);
    }
    return box;
}

} // namespace lumatap::render
