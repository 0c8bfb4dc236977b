#include "render/gradient.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace lumatap::render {

Gradient::Gradient(Kind kind, QPointF a, QPointF b, qreal r)
    : kind_(kind)
    , a_(a)
    , b_(b)
    , r_(r) {}

Gradient Gradient::linear(qreal x0, qreal y0, qreal x1, qreal y1) {
    return Gradient(Kind::Linear, QPointF(x0, y0), QPointF(x1, y1), 0);
}

Gradient Gradient::radial(qreal x, qreal y, qreal r) {
    return Gradient(Kind::Radial, QPointF(x, y), QPointF(x, y), r);
}

Gradient& Gradient::addColorStop(qreal offset, const QColor& colour) {
    if (std::isfinite(offset) && offset >= 0 && offset <= 1) {
        stops_.emplace_back(offset, colour);
        brushValid_ = false;
        sortedValid_ = false;
    }
    return *this;
}

Gradient& Gradient::overlay(const Gradient& inner) {
    if (kind_ == Kind::Radial && inner.kind_ == Kind::Radial && inner.a_ == a_ && inner.r_ > 0 &&
        inner.r_ <= r_ && !inner.stops_.empty()) {
        overlays_.push_back(inner);
        brushValid_ = false;
    }
    return *this;
}

namespace {

// Premultiplied colour c (0..255) over d, in place.
void over(const float c[4], float d[4]) {
    const float keep = 1 - c[3] * (1.0f / 255.0f);
    for (int ch = 0; ch < 4; ++ch) {
        d[ch] = c[ch] + d[ch] * keep;
    }
}

} // namespace

void Gradient::overlayAt(float t, float out[4]) const {
    for (const Gradient& o : overlays_) {
        const auto u = static_cast<float>(t * (r_ / o.r_));
        if (!(u <= 1)) {
            continue; // outside its circle
        }
        float c[4];
        o.premultipliedAt(u, c);
        over(c, out);
    }
}

bool Gradient::paintsNothing() const {
    const bool finitePoints = std::isfinite(a_.x()) && std::isfinite(a_.y()) &&
                              std::isfinite(b_.x()) && std::isfinite(b_.y());
    if (stops_.empty() || !finitePoints) {
        return true;
    }
    if (kind_ == Kind::Linear) {
        return a_ == b_;
    }
    return !(r_ > 0) || !std::isfinite(r_);
}

const QBrush& Gradient::brush() const {
    if (brushValid_) {
        return brush_;
    }
    auto stops = stops_;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    // Qt keeps one stop per offset; spread runs of equal offsets a hair apart so the
    // jump from the first to the last colour survives.
    constexpr qreal kHair = 1e-7;
    QGradientStops qstops;
    qstops.reserve(static_cast<qsizetype>(stops.size()));
    for (qsizetype i = 0; i < stops.size();) {
        qsizetype j = i;
        while (j < stops.size() && stops[j].first == stops[i].first) {
            ++j;
        }
        const qreal o = stops[i].first;
        const auto run = static_cast<qreal>(j - i - 1);
        for (qsizetype k = i; k < j; ++k) {
            const auto idx = static_cast<qreal>(k - i);
            const qreal shifted = (o == 0) ? o + idx * kHair : o - (run - idx) * kHair;
            qstops.append({std::clamp(shifted, 0.0, 1.0), stops[k].second});
        }
        i = j;
    }
    if (!overlays_.empty()) {
        // Qt has no stacks: the composite sampled finely enough that its straight
        // interpolation strays by under a level.
        constexpr int kSamples = 65;
        qstops.clear();
        for (int i = 0; i < kSamples; ++i) {
            const qreal o = qreal(i) / (kSamples - 1);
            float c[4];
            premultipliedAt(o, c);
            const float a = c[3];
            const auto straight = [a](float v) { return a > 0 ? std::min(1.0f, v / a) : 0.0f; };
            qstops.append(
                {o, QColor::fromRgbF(straight(c[0]), straight(c[1]), straight(c[2]), a / 255)});
        }
    }
    QGradient g;
    if (kind_ == Kind::Linear) {
        g = QLinearGradient(a_, b_);
    } else {
        g = QRadialGradient(a_, r_);
    }
    g.setStops(qstops);
    g.setSpread(QGradient::PadSpread);
    // Component interpolation is the un-premultiplied one; Qt's default works premultiplied.
    g.setInterpolationMode(QGradient::ComponentInterpolation);
    brush_ = QBrush(g);
    brushValid_ = true;
    return brush_;
}

void Gradient::sortStops() const {
    if (sortedValid_) {
        return;
    }
    sorted_.clear();
    for (const auto& [offset, colour] : stops_) {
        const QRgb c = colour.rgba();
        sorted_.push_back({static_cast<float>(offset),
                           {float(qRed(c)), float(qGreen(c)), float(qBlue(c)), float(qAlpha(c))}});
    }
    // Insertion sort: stable, and a gradient has a handful of stops.
    for (qsizetype i = 1; i < sorted_.size(); ++i) {
        for (qsizetype j = i; j > 0 && sorted_[j].first < sorted_[j - 1].first; --j) {
            std::swap(sorted_[j], sorted_[j - 1]);
        }
    }
    // Reciprocals once, so a colour costs no division: shapes ask for one per row.
    invGap_.resize(sorted_.size());
    for (qsizetype i = 0; i < sorted_.size(); ++i) {
        const float gap = i + 1 < sorted_.size() ? sorted_[i + 1].first - sorted_[i].first : 0.0f;
        invGap_[i] = gap > 0 ? 1.0f / gap : 0.0f;
    }
    sortedValid_ = true;
}

std::optional<Gradient::Ramp> Gradient::deviceRamp(const QTransform& toDevice) const {
    const QPointF dv = b_ - a_;
    const double len2 = dv.x() * dv.x() + dv.y() * dv.y();
    if (kind_ != Kind::Linear || !(len2 > 0) || !toDevice.isInvertible()) {
        return std::nullopt;
    }
    // t is the projection onto the gradient's direction of the point mapped back.
    const QTransform inv = toDevice.inverted();
    return Ramp{(inv.m11() * dv.x() + inv.m12() * dv.y()) / len2,
                (inv.m21() * dv.x() + inv.m22() * dv.y()) / len2,
                (inv.dx() * dv.x() + inv.dy() * dv.y() - (a_.x() * dv.x() + a_.y() * dv.y())) /
                    len2};
}

void Gradient::premultipliedTable(float* out, int n) const {
    if (n < 2) {
        if (n == 1) {
            premultipliedAt(0, out);
        }
        return;
    }
    if (!sortedValid_) {
        sortStops();
    }
    if (sorted_.empty()) {
        std::fill(out, out + 4 * static_cast<std::ptrdiff_t>(n), 0.0f);
        return;
    }
    // Entry e stands for offset e / (n - 1). Stop by stop, the run of entries whose last
    // stop at or before them is that one is found from where the next stop falls, so no
    // entry searches the stops.
    const auto offsetAt = [n](int e) { return static_cast<float>(double(e) / (n - 1)); };
    int e = 0;
    for (qsizetype i = 0; i < sorted_.size() && e < n; ++i) {
        int end = n;
        if (i + 1 < sorted_.size()) {
            const float next = sorted_[i + 1].first;
            end = std::clamp(static_cast<int>(std::ceil(double(next) * (n - 1))), e, n);
            while (end > e && offsetAt(end - 1) >= next) {
                --end;
            }
            while (end < n && offsetAt(end) < next) {
                ++end;
            }
        }
        for (; e < end; ++e) {
            colourAfterStop(i, offsetAt(e), out + 4 * static_cast<std::ptrdiff_t>(e));
        }
    }
    // Each overlay as overlayAt has it, walking its stops along with the entries.
    for (const Gradient& o : overlays_) {
        if (!o.sortedValid_) {
            o.sortStops();
        }
        const qreal scale = r_ / o.r_;
        qsizetype i = 0;
        for (e = 0; e < n; ++e) {
            const auto u = static_cast<float>(offsetAt(e) * scale);
            if (!(u <= 1)) {
                break; // and so are the rest
            }
            while (i + 1 < o.sorted_.size() && o.sorted_[i + 1].first <= u) {
                ++i;
            }
            float c[4];
            o.colourAfterStop(i, u, c);
            if (!o.overlays_.empty()) {
                o.overlayAt(u, c);
            }
            over(c, out + 4 * static_cast<std::ptrdiff_t>(e));
        }
    }
}

} // namespace lumatap::render
