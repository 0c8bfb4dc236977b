#include "render/colour.h"

#include <algorithm>
#include <cmath>

namespace lumatap::render {

namespace {

// Rounds to one decimal like JavaScript's toFixed(1): the nearest multiple of 0.1 to the
// exact binary value, ties away from zero.
double roundToTenth(double x) {
    if (!std::isfinite(x)) {
        return x;
    }
    const double ax = std::fabs(x);
    double n = std::floor(ax * 10.0);
    // The fused remainder is exact enough to see the true tie at .x5.
    if (std::fma(ax, 10.0, -n) >= 0.5) {
        n += 1.0;
    }
    const double r = n / 10.0;
    return x < 0 ? -r : r;
}

// fmod(x, 12) without the library call for the x that hues give: x - 12 is exact for x in
// [12, 24).
double wrap12(double x) {
    if (x >= 0 && x < 12) {
        return x;
    }
    if (x >= 12 && x < 24) {
        return x - 12;
    }
    return std::fmod(x, 12.0);
}

} // namespace

double clampAlpha(double a) {
    if (!(a > 0)) {
        return 0;
    }
    return std::min(a, 1.0);
}

Hsl hsbToHsl(double h, double s, double b, double a) {
    const double l = b * (1 - s / 2);
    const double sl = (l == 0 || l == 1) ? 0 : (b - l) / std::min(l, 1 - l);
    double hue = 0;
    if (h >= 0 && h < 360) {
        // The wrap below without its two library calls, and to the same bits: fmod(h, 360)
        // is h, and h + 360 lies in [360, 720], where subtracting 360 is exact.
        hue = (h + 360.0) - 360.0;
    } else if (std::isfinite(h)) {
        hue = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
    }
    if (hue >= 360.0) { // fmod(-tiny + 360) can land exactly on 360
        hue = 0;
    }
    return Hsl{hue, roundToTenth(sl * 100), roundToTenth(l * 100), a};
}

QColor Hsl::toColor() const {
    // CSS clamps saturation and lightness to 0..100 %.
    const double sat = std::clamp(std::isfinite(s) ? s : 0.0, 0.0, 100.0) / 100;
    const double light = std::clamp(std::isfinite(l) ? l : 0.0, 0.0, 100.0) / 100;
    const double amp = sat * std::min(light, 1 - light);
    auto f = [&](double n) {
        const double k = wrap12(n + h / 30);
        return light - amp * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return QColor::fromRgbF(static_cast<float>(std::clamp(f(0), 0.0, 1.0)),
                            static_cast<float>(std::clamp(f(8), 0.0, 1.0)),
                            static_cast<float>(std::clamp(f(4), 0.0, 1.0)),
                            static_cast<float>(clampAlpha(a)));
}

QColor hsb(double h, double s, double b, double a) {
    return hsbToHsl(h, s, b, a).toColor();
}

QColor hsb01(double h, double s, double b, double a) {
    return hsb(h * 360, s, b, a);
}

QColor rgba(int r, int g, int b, double a) {
    QColor c(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    c.setAlphaF(static_cast<float>(clampAlpha(a)));
    return c;
}

} // namespace lumatap::render
