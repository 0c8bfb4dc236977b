#include "overlay/styles/sapling.h"

#include "overlay/random.h"
#include "overlay/vectorstate.h"
#include "render/colour.h"
#include "render/gradient.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumatap::overlay::styles {

namespace {

// Growth phases, seconds of age: from, full at.
constexpr double kTrunk[] = {0, 0.28};
constexpr double kBoughs[] = {0.17, 0.42};
constexpr double kTwigs[] = {0.3, 0.54};
constexpr double kLeaves[] = {0.42, 0.66};
// Boughs show once the trunk has reached this much of its height.
constexpr double kBoughsAfterTrunk = 0.6;
constexpr double kGoldenAngle = 2.399;

// The tree's colours: hue (fraction of a turn) and saturation, drawn at brightness 1.
struct Tint {
    double h = 0;
    double s = 0;
    QColor at(double a) const { return render::hsb01(h, s, 1, a); }
};
Tint rootTint(double leafHue) {
    return {std::fmod(leafHue + 0.09, 1.0), 0.9};
}
Tint midTint(double leafHue) {
    return {leafHue, 0.92};
}
Tint subTint(double leafHue) {
    return {std::fmod(leafHue - 0.04 + 1, 1.0), 0.88};
}
// The leaves of branch end i; the first two balls of a cluster are a little deeper.
Tint leafTint(double leafHue, int i, bool deep = false) {
    return {std::max(0.0, std::fmod(leafHue + 0.055 * i - 0.14, 1.0)), deep ? 0.96 : 0.88};
}

// Where the leaves of branch end e sway to at frame time t.
QPointF sway(QPointF e, double t, double leafSize) {
    return {e.x() + std::sin(1.4 * t + 0.007 * e.x()) * 0.9 * leafSize,
            e.y() + std::sin(1.0 * t + 0.01 * e.y()) * 0.5 * leafSize};
}

// Growth progress 0..1 of a phase running from age a to age b.
double growth(double age, double a, double b) {
    return age <= a ? 0 : std::min(1.0, (age - a) / (b - a));
}

} // namespace

SaplingStyle::Shape SaplingStyle::shape(const Sapling& tree, double w, double effH, double age) {
    Shape g;
    g.gT = growth(age, kTrunk[0], kTrunk[1]);
    g.gB = growth(age, kBoughs[0], kBoughs[1]);
    g.gS = growth(age, kTwigs[0], kTwigs[1]);
    g.gL = growth(age, kLeaves[0], kLeaves[1]);
    const double cx = tree.centerX * w;
    const double trunkH = 0.76 * effH;
    const double leanX = 0.06 * trunkH * tree.lean;
    const double bW = 0.34 * trunkH * tree.spread;
    const double bH = 0.2 * trunkH;
    const double sW = 0.2 * trunkH * tree.spread;
    const double sH = 0.13 * trunkH;
    g.root = {cx, 0};
    g.tip = {cx + leanX * g.gT, trunkH * g.gT};
    g.fork = {cx + 0.62 * leanX, 0.62 * trunkH};
    g.lt = {g.fork.x() - bW * g.gB, g.fork.y() + bH * g.gB};
    g.rt = {g.fork.x() + bW * g.gB, g.fork.y() + bH * g.gB};
    g.ll = {g.lt.x() - sW * g.gS, g.lt.y() + sH * g.gS};
    g.lr = {g.lt.x() + 0.5 * sW * g.gS, g.lt.y() + sH * g.gS};
    g.rl = {g.rt.x() - 0.5 * sW * g.gS, g.rt.y() + sH * g.gS};
    g.rr = {g.rt.x() + sW * g.gS, g.rt.y() + sH * g.gS};
    g.leafSize = 0.068 * effH * g.gL;
    return g;
}

SaplingStyle::SaplingStyle(Random& random)
    : random_(random) {
    saplings_.reserve(MAX);
}

void SaplingStyle::spawn(double pos, double t, double intensity, bool /*isSpace*/) {
    if (saplings_.size() >= MAX) {
        return;
    }
    Sapling tree;
    tree.t = t;
    tree.centerX = pos;
    tree.intensity = intensity;
    // Drawn in this order, so a seed grows the same trees everywhere.
    tree.lean = random_.rand(-0.55, 0.55);
    tree.spread = random_.rand(0.8, 1.2);
    tree.leafHue = random_.rand(0.2, 0.34);
    saplings_.push_back(tree);
}

void SaplingStyle::prune(double t) {
    std::erase_if(saplings_, [t](const Sapling& tree) { return !(t - tree.t < LIFE); });
}

void SaplingStyle::clear() {
    saplings_.clear();
}

void SaplingStyle::fillLimb(render::Surface& s, QPointF a, QPointF b, double wA, double wB,
                            const QColor& ca, const QColor& cb) {
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    if (len <= 0.5) {
        return; // the very start of a phase draws nothing
    }
    const QPointF n(-d.y() / len, d.x() / len);
    limb_.clear();
    limb_.moveTo(a.x() + n.x() * wA, a.y() + n.y() * wA);
    limb_.lineTo(b.x() + n.x() * wB, b.y() + n.y() * wB);
    limb_.lineTo(b.x() - n.x() * wB, b.y() - n.y() * wB);
    limb_.lineTo(a.x() - n.x() * wA, a.y() - n.y() * wA);
    limb_.closePath();
    render::Gradient g = render::Gradient::linear(a.x(), a.y(), b.x(), b.y());
    g.addColorStop(0, ca);
    g.addColorStop(1, cb);
    s.setFillStyle(g);
    s.fill(limb_);
}

void SaplingStyle::strokeTwigs(render::Surface& s, const Shape& g, const QColor& colour,
                               double width) {
    s.setStrokeStyle(colour);
    s.setLineWidth(width);
    // Each twig is its own straight stroke, from its bough's end.
    for (const auto& [from, to] : {std::pair{g.lt, g.ll}, std::pair{g.lt, g.lr},
                                   std::pair{g.rt, g.rl}, std::pair{g.rt, g.rr}}) {
        s.beginPath();
        s.moveTo(from.x(), from.y());
        s.lineTo(to.x(), to.y());
        s.stroke();
    }
}

void SaplingStyle::draw(render::Surface& s, const Frame& frame) {
    const double w = frame.w;
    const double H = frame.H;
    const double t = frame.t;
    if (saplings_.empty()) {
        return;
    }
    // Qt's drawing may leave the vector registers dirty; the blur and fills pay for it.
    clearUpperVectorState();
    const double effH = H * frame.heightScale;
    const double glowMul = frame.theme.glow;
    const double glow = frame.glow;

    std::size_t n = 0;
    for (const Sapling& tree : saplings_) {
        const double age = t - tree.t;
        if (age < 0 || age >= LIFE) {
            continue;
        }
        const double k = age / LIFE;
        // Full strength until 65 % of its life, then fading out.
        const double fade = k < 0.65 ? 1 : std::pow(1 - (k - 0.65) / 0.35, 1.8);
        const double env = fade * tree.intensity;
        if (env <= 0.015) {
            continue;
        }
        live_[n++] = {&tree, age, env, shape(tree, w, effH, age)};
    }
    const std::span<const Live> live(live_.data(), n);
    if (live.empty()) {
        return;
    }
    const auto boughsShow = [](const Shape& g) { return g.gT >= kBoughsAfterTrunk && g.gB > 0; };

    if (glow > kGlowThreshold) {
        // Limb glow, one blur layer for every tree.
        s.save();
        s.setBlur(11 * glowMul);
        for (const Live& f : live) {
            const Shape& g = f.shape;
            const double h = f.tree->leafHue;
            const double a = f.env * glow;
            if (g.gT > 0) {
                fillLimb(s, g.root, g.tip, 4.5, 2, rootTint(h).at(0.8 * a), midTint(h).at(0.7 * a));
            }
            if (boughsShow(g)) {
                for (const QPointF end : {g.lt, g.rt}) {
                    fillLimb(s, g.fork, end, 3.2, 1.4, midTint(h).at(0.65 * a),
                             subTint(h).at(0.55 * a));
                }
            }
            if (g.gS > 0) {
                strokeTwigs(s, g, subTint(h).at(0.55 * a), 3);
            }
        }
        s.restore();

        // Leaf halos, one wider blur layer.
        s.save();
        s.setBlur(22 * glowMul);
        for (const Live& f : live) {
            const Shape& g = f.shape;
            if (g.gL <= 0) {
                continue;
            }
            const double a = g.gL * f.env * glow;
            const auto ends = g.ends();
            for (int i = 0; i < 6; ++i) {
                const QPointF c = sway(ends[static_cast<std::size_t>(i)], t, g.leafSize);
                s.setFillStyle(leafTint(f.tree->leafHue, i).at(0.72 * a));
                s.circle(c.x(), c.y(), 3 * g.leafSize);
                s.fill();
            }
        }
        s.restore();
    }

    // Crisp limbs.
    for (const Live& f : live) {
        const Shape& g = f.shape;
        const double h = f.tree->leafHue;
        const double a = f.env;
        if (g.gT > 0) {
            fillLimb(s, g.root, g.tip, 3.2, 1.5, rootTint(h).at(0.95 * a), midTint(h).at(0.88 * a));
        }
        if (boughsShow(g)) {
            for (const QPointF e : {g.lt, g.rt}) {
                const QPointF st = g.fork;
                fillLimb(s, st, e, 2.4, 1, midTint(h).at(0.88 * a), subTint(h).at(0.78 * a));
                // A faint bowed highlight along the bough.
                s.beginPath();
                s.moveTo(st.x(), st.y());
                s.quadraticCurveTo((st.x() + e.x()) / 2, st.y() + 0.22 * (e.y() - st.y()), e.x(),
                                   e.y());
                s.setStrokeStyle(midTint(h).at(0.28 * a));
                s.setLineWidth(0.8);
                s.stroke();
            }
        }
        if (g.gS > 0) {
            strokeTwigs(s, g, subTint(h).at(0.82 * a), 1.3);
        }
    }

    // Leaf clusters: eight balls on a golden-angle spiral round each swayed branch end.
    for (const Live& f : live) {
        const Shape& g = f.shape;
        if (g.gL <= 0) {
            continue;
        }
        const double a = g.gL * f.env;
        const double ls = g.leafSize;
        const auto ends = g.ends();
        for (int i = 0; i < 6; ++i) {
            const QPointF c = sway(ends[static_cast<std::size_t>(i)], t, ls);
            for (int k = 0; k < 8; ++k) {
                const double ga = kGoldenAngle * k;
                const double spr = ls * (0.25 + 0.28 * k);
                const double r = ls * std::max(0.3, 0.8 - 0.06 * k);
                s.setFillStyle(leafTint(f.tree->leafHue, i, k < 2).at((k == 0 ? 0.95 : 0.72) * a));
                s.circle(c.x() + std::cos(ga) * spr, c.y() + 0.55 * std::sin(ga) * spr, r);
                s.fill();
            }
            s.setFillStyle(render::rgba(255, 255, 255, 0.85 * a));
            s.circle(c.x(), c.y(), 0.28 * ls);
            s.fill();
        }
    }

    // Twinkles orbit the unswayed branch ends, so they drift against the clusters.
    for (const Live& f : live) {
        const Shape& g = f.shape;
        if (g.gL <= 0.4) {
            continue;
        }
        const double ls = g.leafSize;
        for (const QPointF e : g.ends()) {
            for (int k = 0; k < 5; ++k) {
                const double ga = kGoldenAngle * k;
                const double dist = ls * (1.8 + 0.6 * std::sin(2.5 * t + 0.9 * k));
                const double sa = std::max(0.0, std::sin(4 * t + 1.618 * k)) * g.gL * f.env;
                if (sa > 0.05) {
                    s.setFillStyle(render::rgba(255, 255, 255, 0.92 * sa));
                    s.circle(e.x() + std::cos(ga) * dist, e.y() + 0.5 * std::sin(ga) * dist,
                             0.22 * ls);
                    s.fill();
                }
            }
        }
    }

    // Root bursts: a fixed blur, at every glow setting.
    s.save();
    s.setBlur(11);
    for (const Live& f : live) {
        const double fa = std::max(0.0, 1 - 4 * f.age);
        if (fa <= 0.01) {
            continue;
        }
        const double sr = 0.055 * effH;
        const QPointF root = f.shape.root;
        s.setFillStyle(rootTint(f.tree->leafHue).at(1.1 * fa * f.env)); // above 1 draws as 1
        s.circle(root.x(), 0, 1.5 * sr);
        s.fill();
        s.setFillStyle(render::rgba(255, 255, 255, 0.9 * fa * f.env));
        s.circle(root.x(), 0, 0.6 * sr);
        s.fill();
    }
    s.restore();
}

} // namespace lumatap::overlay::styles
