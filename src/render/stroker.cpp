#include "render/stroker.h"

#include "render/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumatap::render {

namespace {

qreal cross(QPointF a, QPointF b) {
    return a.x() * b.y() - a.y() * b.x();
}

qreal dot(QPointF a, QPointF b) {
    return a.x() * b.x() + a.y() * b.y();
}

QPointF unit(QPointF v) {
    const qreal len = length(v.x(), v.y());
    return len > 0 ? v / len : QPointF();
}

QPointF perp(QPointF d) {
    return {-d.y(), d.x()};
}

} // namespace

void Stroker::stroke(const QPainterPath& path, const QTransform& transform, const Style& style,
                     std::vector<QPointF>& points, std::vector<std::size_t>& ends) {
    points.clear();
    ends.clear();
    points_ = &points;
    ends_ = &ends;
    transform_ = transform;
    // Curves are flattened in user space as finely as the transform will show.
    const qreal stretch = std::max(std::hypot(transform.m11(), transform.m12()),
                                   std::hypot(transform.m21(), transform.m22()));
    if (!(stretch > 0) || !std::isfinite(stretch) || !(style.width > 0)) {
        return;
    }
    tolerance_ = kFlatness / stretch;
    flatten(path, tolerance_);
    std::size_t begin = 0;
    for (const std::size_t end : lineEnds_) {
        strokeLine(begin, end, style);
        begin = end;
    }
}

void Stroker::flatten(const QPainterPath& path, qreal tolerance) {
    line_.clear();
    lineEnds_.clear();
    const auto endLine = [this] {
        if (!line_.empty() && (lineEnds_.empty() || lineEnds_.back() != line_.size())) {
            lineEnds_.push_back(line_.size());
        }
    };
    const auto add = [this](QPointF p) {
        const std::size_t start = lineEnds_.empty() ? 0 : lineEnds_.back();
        if (line_.size() == start || line_.back() != p) {
            line_.push_back(p);
        }
    };
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (e.isMoveTo()) {
            endLine();
            line_.push_back(p);
        } else if (e.isLineTo()) {
            add(p);
        } else if (e.isCurveTo() && i + 2 < n && !line_.empty()) {
            const QPointF p0 = line_.back();
            const QPointF c1 = p;
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF p3(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            i += 2;
            flattenCubic(p0, c1, c2, p3, tolerance, add);
        }
    }
    endLine();
}

void Stroker::strokeLine(std::size_t begin, std::size_t end, const Style& style) {
    const qreal h = style.width / 2;
    std::size_t n = end - begin;
    const QPointF* p = line_.data() + begin;
    if (n == 1) {
        return; // zero-length segments are pruned before stroking: nothing is left
    }
    const bool closed = n >= 3 && p[n - 1] == p[0];
    if (closed) {
        --n; // the last point repeats the first
    }
    const std::size_t segments = closed ? n : n - 1;
    const auto dir = [&](std::size_t i) { return unit(p[(i + 1) % n] - p[i]); };
    const auto length = [&](std::size_t i) {
        const QPointF d = p[(i + 1) % n] - p[i];
        return render::length(d.x(), d.y());
    };
    // The two sides of the line, each offset by half the width: `left` along +perp of
    // the direction, `right` along -perp.
    left_.clear();
    right_.clear();
    const auto join = [&](std::size_t j, std::size_t in, std::size_t out) {
        const QPointF v = p[j];
        const QPointF d0 = dir(in);
        const QPointF d1 = dir(out);
        const QPointF n0 = perp(d0) * h;
        const QPointF n1 = perp(d1) * h;
        const qreal turn = cross(d0, d1);
        const qreal c = dot(d0, d1);
        if (std::abs(turn) < 1e-9 && c > 0) {
            left_.push_back(v + n0);
            right_.push_back(v - n0);
            return;
        }
        // The outer side is the one away from where the line turns.
        const qreal side = turn > 0 ? -1 : 1;
        std::vector<QPointF>& outer = side > 0 ? left_ : right_;
        std::vector<QPointF>& inner = side > 0 ? right_ : left_;
        const QPointF a = v + side * n0;
        const QPointF b = v + side * n1;
        // The mitre's length over the line width is 1 / cos(turn / 2).
        const qreal cosHalf = std::sqrt(std::max(0.0, (1 + c) / 2));
        outer.push_back(a);
        if (cosHalf > 0 && 1 / cosHalf <= style.miterLimit) {
            outer.push_back(v + unit(a - v + (b - v)) * (h / cosHalf));
        }
        outer.push_back(b);
        // Inside, the two offset edges meet at the inner mitre point, when it lies on both
        // of them; otherwise the outline goes round through the vertex itself.
        const qreal sinHalf = std::sqrt(std::max(0.0, (1 - c) / 2));
        const qreal along = cosHalf > 0 ? h * sinHalf / cosHalf : HUGE_VAL;
        if (along <= 0.5 * std::min(length(in), length(out))) {
            inner.push_back(v - unit(a - v + (b - v)) * (h / cosHalf));
        } else {
            inner.push_back(v - side * n0);
            inner.push_back(v);
            inner.push_back(v - side * n1);
        }
    };
    const auto cap = [&](std::vector<QPointF>& out, QPointF centre, QPointF d, QPointF from) {
        // Half a disc from `from` round the point ahead along d.
        const qreal step = 2 * std::acos(std::max(0.0, 1 - tolerance_ / h));
        const int corners =
            step > 0 ? std::clamp(static_cast<int>(std::ceil(std::numbers::pi / step)), 4, 128)
                     : 128;
        const QPointF u = (from - centre) / h;
        for (int i = 1; i < corners; ++i) {
            const qreal phi = std::numbers::pi * i / corners;
            out.push_back(centre + (u * std::cos(phi) + d * std::sin(phi)) * h);
        }
    };
    if (closed) {
        for (std::size_t j = 0; j < n; ++j) {
            join(j, (j + n - 1) % n, j);
        }
        emit(left_, false);
        emit(right_, true);
        return;
    }
    const QPointF n0 = perp(dir(0)) * h;
    left_.push_back(p[0] + n0);
    right_.push_back(p[0] - n0);
    for (std::size_t j = 1; j < segments; ++j) {
        join(j, j - 1, j);
    }
    const QPointF dn = dir(segments - 1);
    const QPointF nn = perp(dn) * h;
    left_.push_back(p[n - 1] + nn);
    right_.push_back(p[n - 1] - nn);
    // One outline: along the left side, round the end, back along the right side.
    if (style.roundCap) {
        cap(left_, p[n - 1], dn, p[n - 1] + nn);
    }
    left_.insert(left_.end(), right_.rbegin(), right_.rend());
    if (style.roundCap) {
        cap(left_, p[0], -dir(0), p[0] - n0);
    }
    emit(left_, false);
}

void Stroker::emit(const std::vector<QPointF>& outline, bool reversed) {
    if (outline.size() < 3) {
        return;
    }
    if (reversed) {
        for (auto it = outline.rbegin(); it != outline.rend(); ++it) {
            points_->push_back(transform_.map(*it));
        }
    } else {
        for (const QPointF& c : outline) {
            points_->push_back(transform_.map(c));
        }
    }
    ends_->push_back(points_->size());
}

} // namespace lumatap::render
