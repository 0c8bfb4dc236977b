#pragma once

#include "overlay/style.h"

#include <cstddef>
#include <span>
#include <vector>

namespace lumatap::overlay::styles {

// 深海: soap-film bubbles. Each key releases three to six near its place, which drift away
// from the screen edge fast at first and then slowly, wobbling sideways; twelve ambient
// bubbles rise in an endless cycle whenever the loop runs and fade with the idle fade.
// Its cyan-to-blue tints are its own: of the theme only the glow factor (blur radii) counts.
//
// Units: x in band widths, lengths as shares of the effect height effH = H × heightScale,
// hues as fractions of a turn, times in seconds.
class DeepSeaStyle final : public Style {
public:
    // Key bubbles alive at once; a press adds only what fits.
    static constexpr std::size_t MAX_BUBBLES = 35;
    static constexpr int kAmbientCount = 12;

    struct Bubble {
        double t = 0;
        double startX = 0;        // band widths, 0.02..0.98
        double normRadius = 0;    // share of effH
        double normSpeed = 0;     // share of effH per second
        double normWobbleAmp = 0; // share of effH
        double wobblePhase = 0;   // radians
        double wobbleFreq = 0;    // radians per second
        double hueShift = 0;      // fraction of a turn, 0.48..0.68
        double life = 0;
        double intensity = 0;
    };

    // A bubble as one frame draws it, in logical units.
    struct Drawn {
        double cx = 0;
        double cy = 0;
        double r = 0;
        double alpha = 0;
        double hue = 0;   // fraction of a turn
        double phase = 0; // of the sheen's drift, radians
    };

    explicit DeepSeaStyle(Random& random)
        : random_(random) {}

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override { bubbles_.clear(); }
    void draw(render::Surface& s, const Frame& frame) override;

    std::span<const Bubble> bubbles() const { return bubbles_; }

    // The key bubbles visible at `t` (their envelope above 0.02), in list order, into `out`.
    static void keyBubbles(std::vector<Drawn>& out, std::span<const Bubble> bubbles, double w,
                           double effH, double t);
    // The ambient bubbles visible at `t` (past the first 4 % of their cycle), into `out`;
    // their alpha carries `ambientFade`. A pure function of the time: they keep no state.
    static void ambientBubbles(std::vector<Drawn>& out, double w, double effH, double t,
                               double ambientFade);
    // The three passes: halos in one blur layer, caustic glints on the edge line in another,
    // then the sharp bubbles, key bubbles first.
    static void drawBubbles(render::Surface& s, const Frame& frame, std::span<const Drawn> key,
                            std::span<const Drawn> ambient);

private:
    Random& random_;
    std::vector<Bubble> bubbles_;
    std::vector<Drawn> keyScratch_;
    std::vector<Drawn> ambientScratch_;
};

} // namespace lumatap::overlay::styles
