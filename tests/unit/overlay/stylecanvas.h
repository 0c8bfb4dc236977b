#pragma once

// A small band to draw one own-state style module on, and ways to look at the pixels.

#include "overlay/style.h"
#include "render/bandcanvas.h"
#include "themes/theme.h"

#include <QImage>
#include <QRect>

#include <algorithm>

namespace lumatap::overlay::testing {

inline const themes::Theme& builtinTheme(const char* id) {
    for (const themes::Theme& t : themes::BUILTIN) {
        if (t.id == QLatin1String(id)) {
            return t;
        }
    }
    return themes::BUILTIN[0];
}

struct Look {
    const themes::Theme* theme = &themes::BUILTIN[0];
    double glow = 1;
    double scale = 1;
    bool bottom = false;
};

class StyleCanvas {
public:
    static constexpr double W = 400;
    static constexpr double H = 120;

    // One frame at `t`, as the loop draws it: cleared, flipped for a bottom band.
    const QImage& draw(OwnStateStyle& style, double t, const Look& look = {}) {
        canvas_.resize(W, H, 1);
        render::Surface& s = canvas_.beginFrame(look.bottom);
        style.draw(s, W, H, t, {*look.theme, look.glow, look.scale, 1, look.bottom});
        canvas_.endFrame();
        return canvas_.image();
    }

    static int alpha(const QImage& img, double x, double y) {
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        if (ix < 0 || iy < 0 || ix >= img.width() || iy >= img.height()) {
            return 0;
        }
        return qAlpha(img.pixel(ix, iy));
    }
    // Pixels with any coverage inside `r`.
    static int lit(const QImage& img, QRect r = {}) {
        r = r.isNull() ? img.rect() : (r & img.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        return n;
    }
    // The deepest row with any coverage, -1 for none.
    static int deepestRow(const QImage& img) {
        for (int y = img.height() - 1; y >= 0; --y) {
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(img.pixel(x, y)) > 0) {
                    return y;
                }
            }
        }
        return -1;
    }
    static int maxDifference(const QImage& a, const QImage& b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                worst =
                    std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        return worst;
    }

private:
    render::BandCanvas canvas_;
};

} // namespace lumatap::overlay::testing
