#pragma once

// A small band to draw one style on, and ways to look at the pixels
// beyond those of canvasprobe.h.

#include "canvasprobe.h"
#include "overlay/style.h"
#include "render/bandcanvas.h"
#include "themes/theme.h"

#include <QImage>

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
    double heightScale = 1;
};

class StyleCanvas {
public:
    static constexpr double W = 400;
    static constexpr double H = 120;

    // One frame at `t` on a top band, as the loop draws it.
    const QImage& draw(Style& style, double t, const Look& look = {}) {
        canvas_.resize(W, H, 1);
        render::Surface& s = canvas_.beginFrame(false);
        style.draw(s, {.w = W,
                       .H = H,
                       .t = t,
                       .theme = *look.theme,
                       .glow = look.glow,
                       .heightScale = look.heightScale});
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

private:
    render::BandCanvas canvas_;
};

} // namespace lumatap::overlay::testing
