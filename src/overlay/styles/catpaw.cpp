#include "overlay/styles/catpaw.h"

#include "overlay/random.h"
#include "overlay/vectorstate.h"
#include "render/colour.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumatap::overlay::styles {

namespace {

// The print's parts in its own coordinates (+y into the screen before rotation), each the
// oval inscribed in a rectangle {x, y, width, height} given in print sizes.
struct Part {
    double x, y, w, h;
};
constexpr Part kMainPad{-0.27, -0.24, 0.54, 0.42};
constexpr std::array<Part, 5> kPrint{{
    kMainPad,
    {-0.40, 0.12, 0.21, 0.19},
    {-0.12, 0.24, 0.21, 0.19},
    {0.12 - 0.21, 0.24, 0.21, 0.19}, // the middle toes largely overlap
    {0.40 - 0.21, 0.12, 0.21, 0.19},
}};
// In the main pad's corner towards the edge and the +x side.
constexpr Part kHighlight{kMainPad.x + 0.55 * kMainPad.w, kMainPad.y + 0.1 * kMainPad.h,
                          0.28 * kMainPad.w, 0.26 * kMainPad.h};

void fillPart(render::Surface& s, const Part& part, double sz) {
    s.oval((part.x + part.w / 2) * sz, (part.y + part.h / 2) * sz, part.w / 2 * sz,
           part.h / 2 * sz);
    s.fill();
}

} // namespace

CatPawStyle::Phase CatPawStyle::phase(double age, double intensity) {
    if (age < 0 || age >= LIFETIME) {
        return {};
    }
    if (age < STAMP_END) {
        // Pops in to 1.18 times its size and settles at 1.
        const double p = age / STAMP_END;
        const double scale = p < 0.65 ? 1.18 * p / 0.65 : 1.18 - 0.18 * (p - 0.65) / 0.35;
        return {scale, std::min(1.0, 3.5 * p)};
    }
    const double k = age / LIFETIME;
    if (k < HOLD_END) {
        return {1, 1};
    }
    const double p = (k - HOLD_END) / (1 - HOLD_END);
    return {1 + 1.6 * p, std::pow(1 - p, 1.6) * intensity};
}

CatPawStyle::CatPawStyle(Random& random)
    : random_(random) {
    paws_.reserve(MAX_PAWS);
}

void CatPawStyle::spawn(double pos, double t, double intensity, bool /*isSpace*/) {
    if (paws_.size() >= MAX_PAWS) {
        return;
    }
    Paw paw;
    paw.t = t;
    paw.centerX = pos;
    paw.intensity = intensity;
    // Drawn in this order, so a seed stamps the same prints everywhere.
    paw.rotation = random_.rand(-0.7, 0.7);
    paw.sizeScale = random_.rand(0.7, 1.35);
    paw.heightOff = random_.rand(0, 0.45);
    paws_.push_back(paw);
}

void CatPawStyle::prune(double t) {
    std::erase_if(paws_, [t](const Paw& paw) { return !(t - paw.t < LIFETIME); });
}

void CatPawStyle::clear() {
    paws_.clear();
}

void CatPawStyle::draw(render::Surface& s, const Frame& frame) {
    const double w = frame.w;
    const double H = frame.H;
    const double t = frame.t;
    if (paws_.empty()) {
        return;
    }
    // Qt's drawing may leave the vector registers dirty; the blur and fills pay for it.
    clearUpperVectorState();
    const themes::Theme& theme = frame.theme;
    const double basePawSize = 0.88 * H * frame.heightScale;
    for (const Paw& paw : paws_) {
        const Phase ph = phase(t - paw.t, paw.intensity);
        if (ph.alpha <= 0.01) {
            continue;
        }
        const double sz = basePawSize * ph.scale * paw.sizeScale;
        // The print moves inwards as it grows.
        const double cx = paw.centerX * w;
        const double cy = 0.22 * sz + paw.heightOff * 0.35 * basePawSize;
        const double hue = theme.hue(paw.centerX);
        // In the spread the intensity enters twice: once in the phase's alpha, once here.
        const double fa = ph.alpha * paw.intensity;

        if (frame.glow > kGlowThreshold) {
            // Its own blur layer: the radius follows the print's size.
            s.save();
            s.setBlur(sz * 0.3 * theme.glow);
            s.translate(cx, cy);
            s.rotate(paw.rotation);
            s.setFillStyle(render::hsb(hue, 0.65 * theme.sat, 1, fa * frame.glow * 0.75));
            for (const Part& part : kPrint) {
                fillPart(s, part, sz);
            }
            s.restore();
        }

        s.save();
        s.translate(cx, cy);
        s.rotate(paw.rotation);
        // Each oval is filled on its own: where the toes overlap the colour is laid twice.
        s.setFillStyle(render::hsb(hue, theme.sat, 1, fa));
        for (const Part& part : kPrint) {
            fillPart(s, part, sz);
        }
        s.setFillStyle(render::rgba(255, 255, 255, 0.48 * fa));
        fillPart(s, kHighlight, sz);
        s.restore();
    }
}

} // namespace lumatap::overlay::styles
