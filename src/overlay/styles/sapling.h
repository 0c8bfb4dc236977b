#pragma once

// Sapling (小树苗): each key press grows a small glowing tree from the screen edge at the key:
// a tapered trunk, two boughs from a fork, four twigs, clusters of light balls at the six
// branch ends, twinkling sparks round them and a burst of light at the root. Trunk, boughs,
// twigs and leaves grow in overlapping phases within 0.66 s; the tree stands, then fades
// out by the end of its life. Its colours come from a random leaf hue of its own; of the
// theme only its glow factor is used. Space is an ordinary key.
//
// Lengths are band units; `effH` is the band height times the height setting.

#include "overlay/style.h"
#include "render/path.h"

#include <QPointF>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace lumatap::overlay::styles {

class SaplingStyle final : public Style {
public:
    static constexpr std::size_t MAX = 6;
    static constexpr double LIFE = 2.2; // s

    struct Sapling {
        double t = 0;
        double centerX = 0; // band position
        double intensity = 0;
        double lean = 0;    // -0.55..0.55
        double spread = 1;  // 0.8..1.2
        double leafHue = 0; // fraction of a turn, 0.2..0.34
    };

    // A tree's shape at one age, in band units.
    struct Shape {
        double gT = 0, gB = 0, gS = 0, gL = 0; // trunk, boughs, twigs, leaves grown 0..1
        QPointF root, tip, fork;
        QPointF lt, rt;         // bough ends
        QPointF ll, lr, rl, rr; // twig ends
        double leafSize = 0;
        // Branch ends in leaf colour order: ll, lr, rl, rr, lt, rt.
        std::array<QPointF, 6> ends() const { return {ll, lr, rl, rr, lt, rt}; }
    };
    static Shape shape(const Sapling& tree, double w, double effH, double age);

    explicit SaplingStyle(Random& random);

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override;
    void draw(render::Surface& s, const Frame& frame) override;

    // Oldest first.
    std::span<const Sapling> saplings() const { return saplings_; }

private:
    struct Live {
        const Sapling* tree = nullptr;
        double age = 0;
        double env = 0;
        Shape shape;
    };
    // Fills the tapered limb from a to b with a gradient from colour ca at a to cb at b.
    void fillLimb(render::Surface& s, QPointF a, QPointF b, double wA, double wB, const QColor& ca,
                  const QColor& cb);
    static void strokeTwigs(render::Surface& s, const Shape& g, const QColor& colour, double width);

    Random& random_;
    std::vector<Sapling> saplings_;
    std::array<Live, MAX> live_;
    render::Path limb_;
};

} // namespace lumatap::overlay::styles
