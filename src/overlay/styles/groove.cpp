#include "overlay/styles/groove.h"

#include "overlay/random.h"
#include "overlay/vectorstate.h"
#include "render/colour.h"
#include "render/gradient.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>

namespace lumatap::overlay::styles {

namespace {

constexpr double kPi = std::numbers::pi;
// Press times come from a clock in binary fractions: presses exactly COMBO_GAP apart must
// keep the run whatever the rounding of their difference.
constexpr double kTimeSlack = 1e-9;
// A note lands at this part of its life, then flashes for kFlashTime.
constexpr double kLandTime = 0.14 * GrooveStyle::NOTE_LIFE;
constexpr double kFlashTime = 0.32;
// Sideways shake of a space press.
constexpr double kShakeTime = 0.25;
constexpr double kShakeAmplitude = 6;
constexpr double kSpaceFlashTime = 0.14;
constexpr double kSpaceBurstTime = 0.3;
constexpr int kSpaceSparks = 26;
constexpr int kPerfectSparks = 8;

double clamp(double x, double a, double b) {
    return std::min(b, std::max(a, x)); // the upper bound wins when a > b
}

double easeOut(double u) {
    return 1 - std::pow(1 - u, 3);
}

// Rises from 0, overshoots to about 1.11 near u = 0.28 and settles at exactly 1 from u = 1.
double spring(double u) {
    if (u >= 1) {
        return 1;
    }
    return 1 - std::exp(-7 * u) * std::cos(9 * u);
}

double wrapHue(double h) {
    return std::fmod(h, 360.0);
}

bool isMilestone(int combo) {
    const auto& milestones = GrooveStyle::MILESTONES;
    return std::find(milestones.begin(), milestones.end(), combo) != milestones.end();
}

// A disc fading from its centre out, drawn with a radial gradient instead of a blur.
struct SoftDot {
    double r;
    double h;
    double sat;
    double bright;
    double alpha;
    bool shown() const { return r > 0.5 && alpha > 0.005; }
    render::Gradient gradient(double x, double y) const {
        render::Gradient g = render::Gradient::radial(x, y, r);
        g.addColorStop(0, render::hsb(h, sat, bright, alpha));
        g.addColorStop(0.35, render::hsb(h, sat, bright, alpha * 0.55));
        g.addColorStop(1, render::hsb(h, sat, bright, 0));
        return g;
    }
};

// Soft dots about (x, y), each drawn over the one before, widest first.
void softDots(render::Surface& s, double x, double y, std::initializer_list<SoftDot> dots) {
    // As one circle, the narrower dots overlaid on the widest one's gradient: they fade out
    // at their rims, and a pixel is blended once instead of once per dot.
    std::optional<render::Gradient> stack;
    double r = 0;
    for (const SoftDot& dot : dots) {
        if (!dot.shown()) {
            continue;
        }
        if (stack) {
            stack->overlay(dot.gradient(x, y));
        } else {
            stack = dot.gradient(x, y);
            r = dot.r;
        }
    }
    if (stack) {
        s.setFillStyle(*stack);
        s.circle(x, y, r);
        s.fill();
    }
}

void softDot(render::Surface& s, double x, double y, double r, double h, double sat, double bright,
             double alpha) {
    softDots(s, x, y, {{r, h, sat, bright, alpha}});
}

// Inter (Debian's fonts-inter, a dependency of the program and installed by scripts/deps.sh)
// first, so the words look alike on every machine; then the faces they were designed in.
const QStringList& textFamilies() {
    static const QStringList families{QStringLiteral("Inter"), QStringLiteral("Segoe UI"),
                                      QStringLiteral("Arial Black"), QStringLiteral("system-ui"),
                                      QStringLiteral("sans-serif")};
    return families;
}

// A word centred on (x, y), upright on a flipped band, outlined and glowing in its colour.
// The alignment and baseline are set by the caller for the whole frame.
void text(render::Surface& s, const QString& word, double x, double y, double size,
          const QColor& fill, double alpha, bool flipped, double glow, double tilt = 0) {
    s.save();
    s.translate(x, y);
    if (flipped) {
        s.scale(1, -1);
    }
    if (tilt != 0) {
        s.rotate(tilt);
    }
    s.setFont(900, true, std::floor(size + 0.5), textFamilies());
    if (glow > kGlowThreshold) {
        s.setShadow(fill, size * 0.5 * glow);
    }
    s.setLineWidth(std::max(2.0, size * 0.12));
    s.setStrokeStyle(render::rgba(10, 10, 30, 0.8 * alpha));
    s.strokeText(word, 0, 0);
    s.setFillStyle(fill);
    s.fillText(word, 0, 0);
    s.restore();
}

// Fade of notes and words: full for the first 55 % of the life, then linearly out.
double lateFade(double k) {
    return k < 0.55 ? 1 : 1 - (k - 0.55) / 0.45;
}

} // namespace

GrooveStyle::GrooveStyle(Random& random)
    : random_(random) {
    notes_.reserve(MAX_NOTES);
    sparks_.reserve(MAX_SPARKS);
    gaps_.reserve(kMaxGaps + 1);
}

GrooveStyle::Judge GrooveStyle::judge(double t) {
    if (lastHit_ < 0 || t - lastHit_ > COMBO_GAP + kTimeSlack) {
        return Judge::None; // the first press of a run
    }
    const double g = t - lastHit_;
    gaps_.push_back(g);
    if (gaps_.size() > kMaxGaps) {
        gaps_.erase(gaps_.begin());
    }
    if (gaps_.size() < 2) {
        return Judge::Great;
    }
    double sum = 0;
    for (const double gap : gaps_) {
        sum += gap;
    }
    const double mean = sum / static_cast<double>(gaps_.size());
    // Against the mean that includes this interval, and never less than 60 ms.
    const double dev = std::abs(g - mean) / std::max(0.06, mean);
    if (dev < 0.18) {
        return Judge::Perfect;
    }
    return dev < 0.4 ? Judge::Great : Judge::Cool;
}

void GrooveStyle::spawn(double pos, double t, double intensity, bool isSpace) {
    if (lastHit_ >= 0 && t - lastHit_ <= COMBO_GAP + kTimeSlack) {
        ++combo_;
    } else {
        combo_ = 1;
        gaps_.clear();
    }
    const Judge j = judge(t);
    lastHit_ = t;
    comboPopAt_ = t;
    fever_ = combo_ >= FEVER_AT;

    if (isSpace) {
        spaces_.push_back({t, intensity});
        for (int i = 0; i < kSpaceSparks && sparks_.size() < MAX_SPARKS; ++i) {
            // Drawn in this order, so a seed gives the same fan everywhere.
            const double a = random_.rand(-kPi, 0);
            const double sp = random_.rand(0.25, 0.9);
            Spark k;
            k.t = t;
            k.x = random_.rand(0.35, 0.65);
            k.vx = std::cos(a) * sp * 0.6;
            k.vy = -std::sin(a) * sp; // never negative: every spark heads into the screen
            k.hue = random_.rand(0, 360);
            k.size = random_.rand(2, 5);
            k.life = random_.rand(0.4, SPARK_LIFE + 0.2);
            sparks_.push_back(k);
        }
    } else {
        if (notes_.size() >= MAX_NOTES) {
            notes_.erase(notes_.begin());
        }
        notes_.push_back({t, pos, intensity, j});
        if (j != Judge::None) {
            judgement_ = JudgeText{t, pos, j};
        }
        if (j == Judge::Perfect) {
            for (int i = 0; i < kPerfectSparks && sparks_.size() < MAX_SPARKS; ++i) {
                const double a = random_.rand(-kPi, 0);
                const double sp = random_.rand(0.15, 0.5);
                Spark k;
                k.t = t;
                k.x = pos;
                k.vx = std::cos(a) * sp * 0.25;
                k.vy = -std::sin(a) * sp;
                k.hue = JUDGES[0].hue;
                k.size = random_.rand(1.5, 3.5);
                k.life = random_.rand(0.3, SPARK_LIFE);
                sparks_.push_back(k);
            }
        }
    }

    if (combo_ == 1) {
        highestMilestone_ = 0;
    }
    if (isMilestone(combo_) && combo_ > highestMilestone_) {
        bursts_.push_back({t, combo_});
        highestMilestone_ = combo_;
    }
}

void GrooveStyle::prune(double t) {
    std::erase_if(notes_, [t](const Note& n) { return !(t - n.t < NOTE_LIFE); });
    if (judgement_ && !(t - judgement_->t < JUDGE_LIFE)) {
        judgement_.reset();
    }
    std::erase_if(spaces_, [t](const SpaceShock& x) { return !(t - x.t < SPACE_LIFE); });
    std::erase_if(bursts_, [t](const Burst& b) { return !(t - b.t < BURST_LIFE); });
    std::erase_if(sparks_, [t](const Spark& k) { return !(t - k.t < k.life); });
    if (lastHit_ >= 0 && t - lastHit_ > kComboDrop) {
        combo_ = 0;
        fever_ = false;
    }
}

void GrooveStyle::clear() {
    notes_.clear();
    judgement_.reset();
    spaces_.clear();
    bursts_.clear();
    sparks_.clear();
    gaps_.clear();
    combo_ = 0;
    lastHit_ = -1;
    fever_ = false;
}

void GrooveStyle::drawNote(render::Surface& s, const Note& note, double w, double t,
                           const Frame& frame) {
    const double a = t - note.t;
    const double k = a / NOTE_LIFE;
    if (k >= 1) {
        return;
    }
    const themes::Theme& theme = frame.theme;
    const double effH = effH_;
    const double trackY = trackY_;
    const double x = note.pos * w;
    const double hue = feverShown_ ? wrapHue(360 * note.pos + 160 * t) : theme.hue(note.pos);
    const bool perfect = note.judge == Judge::Perfect;
    // Falls from the edge onto the baseline.
    const double y = a < kLandTime ? trackY * easeOut(a / kLandTime) : trackY;
    const double alpha = lateFade(k);
    const double sz = 0.1 * effH * (0.6 + 0.4 * spring(std::min(1.0, a / 0.22)));

    // Beam into the screen.
    {
        const double beamH = effH * (0.95 - 0.45 * k);
        const double bw = 0.9 * sz;
        render::Gradient g = render::Gradient::linear(0, trackY, 0, trackY + beamH);
        g.addColorStop(0, render::hsb(hue, theme.sat, 1, 0.5 * alpha * note.intensity));
        g.addColorStop(1, render::hsb(hue, theme.sat, 1, 0));
        s.save();
        s.setBlur(0.45 * bw);
        s.setFillStyle(g);
        s.fillRect(x - bw / 2, trackY, bw, beamH);
        s.restore();
    }

    // Landing flash and rays.
    const double fa = a - kLandTime;
    if (fa >= 0 && fa < kFlashTime) {
        const double fk = fa / kFlashTime;
        const double fr = effH * (perfect ? 0.52 : 0.38) * (0.35 + 0.65 * easeOut(fk));
        const double fh = perfect ? JUDGES[0].hue : hue;
        const double fs = perfect ? 0.85 : theme.sat;
        const double glowAlpha = frame.glow > kGlowThreshold ? (1 - fk) * 0.55 * frame.glow : 0;
        softDots(s, x, trackY,
                 {{1.6 * fr, fh, fs, 1, glowAlpha},
                  {fr, fh, 0.4 * fs, 1, (1 - fk) * 0.95},
                  {0.32 * fr, 0, 0, 1, 1 - fk}});

        const int count = perfect ? 10 : 7;
        const double rl = fr * (0.9 + 0.7 * fk);
        s.save();
        s.setBlur(std::max(1.5, 0.018 * effH));
        s.setLineCap(render::LineCap::Round);
        s.setLineWidth(std::max(1.5, 0.02 * effH) * (1 - 0.5 * fk));
        const QColor rayColour = render::hsb(fh, 0.45 * fs, 1, (1 - fk) * 0.75);
        const QColor rayEnd = render::hsb(fh, 0.45 * fs, 1, 0);
        for (int i = 0; i < count; ++i) {
            const double ang = 2 * kPi * i / count + 9 * note.pos;
            const double x0 = x + std::cos(ang) * 0.4 * rl;
            const double y0 = trackY + std::sin(ang) * 0.4 * rl * 0.6;
            const double x1 = x + std::cos(ang) * rl;
            const double y1 = trackY + std::sin(ang) * rl * 0.6;
            render::Gradient g = render::Gradient::linear(x0, y0, x1, y1);
            g.addColorStop(0, rayColour);
            g.addColorStop(1, rayEnd);
            s.setStrokeStyle(g);
            s.beginPath();
            s.moveTo(x0, y0);
            s.lineTo(x1, y1);
            s.stroke();
        }
        s.restore();
    }

    // Ring widening from the landing point.
    if (fa > 0) {
        const double rk = fa / (NOTE_LIFE * (1 - 0.14));
        s.save();
        s.setBlur(3 + 3 * rk);
        s.setStrokeStyle(render::hsb(hue, 0.5 * theme.sat, 1, std::pow(1 - rk, 1.5) * 0.6 * alpha));
        s.setLineWidth(3 * (1 - rk) + 1);
        s.oval(x, trackY, sz * (1.2 + 3.2 * rk), sz * (0.5 + 1.3 * rk));
        s.stroke();
        s.restore();
    }

    // The rounded diamond: from the middle of its upper right edge, each corner an arc-to.
    const double hx = 0.68 * sz;
    const double r = 0.18 * sz;
    const std::array<QPointF, 4> p{{{x, y - sz}, {x + hx, y}, {x, y + sz}, {x - hx, y}}};
    auto mid = [&](std::size_t i, std::size_t j) { return (p[i] + p[j]) / 2; };
    s.beginPath();
    const QPointF start = mid(0, 1);
    s.moveTo(start.x(), start.y());
    for (std::size_t c = 1; c <= 4; ++c) {
        const QPointF& corner = p[c % 4];
        const QPointF toward = mid(c % 4, (c + 1) % 4);
        s.arcTo(corner.x(), corner.y(), toward.x(), toward.y(), r);
    }
    s.closePath();
    if (frame.glow > kGlowThreshold) {
        s.save();
        s.setBlur(sz * 0.7 * theme.glow);
        s.setFillStyle(render::hsb(hue, theme.sat, 1, alpha * frame.glow));
        s.fill();
        s.restore();
    }
    s.setFillStyle(render::hsb(hue, 0.4 * theme.sat, 1, alpha));
    s.fill();
    s.save();
    s.setBlur(0.6);
    s.setStrokeStyle(render::rgba(255, 255, 255, 0.85 * alpha));
    s.setLineWidth(1.4);
    s.stroke();
    s.restore();
}

void GrooveStyle::drawSpace(render::Surface& s, const SpaceShock& shock, double w, double t,
                            const Frame& frame) {
    const double a = t - shock.t;
    const double k = a / SPACE_LIFE;
    if (k >= 1) {
        return;
    }
    const themes::Theme& theme = frame.theme;
    const double effH = effH_;
    const double trackY = trackY_;
    const double si = shock.intensity;
    const double cx = w / 2;

    // Full-width white flash, brightest in the middle.
    if (a < kSpaceFlashTime) {
        const double fa = (1 - a / kSpaceFlashTime) * si;
        render::Gradient g = render::Gradient::linear(0, 0, w, 0);
        g.addColorStop(0, render::rgba(255, 255, 255, 0.25 * fa));
        g.addColorStop(0.5, render::rgba(255, 255, 255, 0.85 * fa));
        g.addColorStop(1, render::rgba(255, 255, 255, 0.25 * fa));
        s.setFillStyle(g);
        s.fillRect(-10, 0, w + 20, effH);
    }

    // Centre burst.
    if (a < kSpaceBurstTime) {
        const double ck = a / kSpaceBurstTime;
        const double cr = effH * (0.18 + 0.55 * ck);
        const double hc = feverShown_ ? wrapHue(200 * t) : theme.hue(0.5);
        s.save();
        if (frame.glow > kGlowThreshold) {
            s.setBlur(10 * theme.glow);
        }
        s.setFillStyle(render::hsb(hc, 0.7, 1, (1 - ck) * 0.9 * si));
        s.oval(cx, trackY, 2.2 * cr, cr);
        s.fill();
        s.restore();
        s.setFillStyle(render::rgba(255, 255, 255, (1 - ck) * si));
        s.oval(cx, trackY, 0.9 * cr, 0.4 * cr);
        s.fill();
    }

    // Three half-ellipse shock waves on the inner side of the baseline.
    const double reach = easeOut(k) * 0.62 * w;
    const double ringA = (1 - k) * si;
    for (int r = 0; r < 3; ++r) {
        const double rr = reach - 0.035 * w * r;
        if (rr <= 0) {
            continue;
        }
        const double hue = feverShown_ ? wrapHue(200 * t + 60 * r) : theme.hue(0.25 * (r + 1));
        s.save();
        s.setBlur(4 + 2 * r + 4 * k);
        s.setStrokeStyle(render::hsb(hue, 0.6, 1, ringA * (1 - 0.28 * r)));
        s.setLineWidth((9 - 2.4 * r) * (1 - 0.6 * k));
        s.beginPath();
        s.ellipse(cx, trackY, rr, effH * (0.25 + 0.6 * k), 0, kPi);
        s.stroke();
        s.restore();
    }

    // A glowing band along the baseline under the waves; it keeps the theme's hue in FEVER.
    if (frame.glow > kGlowThreshold) {
        s.save();
        s.setBlur(18 * theme.glow);
        s.setFillStyle(render::hsb(theme.hue(0.5), 0.4, 1, ringA * 0.6 * frame.glow));
        s.fillRect(cx - reach, trackY - 6, 2 * reach, 12);
        s.restore();
    }
}

void GrooveStyle::drawCombo(render::Surface& s, double w, double H, double t, const Frame& frame) {
    const double effH = effH_;
    const double since = t - comboPopAt_;
    const double pop = 1 + 0.22 * (1 - spring(std::min(1.0, since / 0.35)));
    const bool gold = combo_ >= 10;
    const double fs = std::max(22.0, 0.38 * effH) * pop;
    const double hue = feverShown_ ? wrapHue(220 * t) : gold ? 45 : frame.theme.hue(0.5);
    const double sat = (feverShown_ || gold) ? 0.9 : std::min(frame.theme.sat, 0.5);
    // Full until 0.65 s after the last press, gone when the run lapses.
    const double fadeOut = clamp(1 - (t - lastHit_ - 0.65) / 0.25, 0, 1);
    // H, not the effective height: the number stays on the band whatever the height setting.
    const double cy = std::min(trackY_ + 0.52 * effH, H - 0.56 * fs - 0.21 * fs);
    // Rocks the other way at each press.
    const double sway = (combo_ % 2 == 1 ? 0.06 : -0.06) * std::exp(-6 * since);
    const double cx = w / 2;
    if (frame.glow > kGlowThreshold) {
        softDot(s, cx, cy, 1.3 * fs, hue, sat, 1, 0.35 * fadeOut * frame.glow * (pop - 0.4));
    }
    text(s, QString::number(combo_), cx, cy, fs, render::hsb(hue, sat, 1, fadeOut), fadeOut,
         frame.flipped, frame.glow, sway);
    // Below the number on screen in both placements.
    const double labelY = frame.flipped ? cy - 0.56 * fs : cy + 0.56 * fs;
    text(s, feverShown_ ? QStringLiteral("FEVER") : QStringLiteral("COMBO"), cx, labelY, 0.3 * fs,
         render::rgba(255, 255, 255, 0.9 * fadeOut), fadeOut, frame.flipped, 0);
}

void GrooveStyle::drawJudgement(render::Surface& s, double w, double t, const Frame& frame) {
    if (!judgement_) {
        return;
    }
    const double a = t - judgement_->t;
    const double k = a / JUDGE_LIFE;
    if (k >= 1) {
        return;
    }
    const JudgeLook& look = JUDGES[static_cast<std::size_t>(judgement_->judge)];
    const double pop = spring(std::min(1.0, a / 0.28));
    const double fs = std::max(14.0, effH_ * (judgement_->judge == Judge::Perfect ? 0.24 : 0.2)) *
                      (0.55 + 0.45 * pop);
    double x = judgement_->pos * w;
    if (combo_ >= COMBO_SHOW) {
        // The middle belongs to the combo number.
        const double comboHalf = std::max(22.0, 0.42 * effH_) * 1.2;
        const double aside = comboHalf + 2.4 * fs;
        if (std::abs(x - w / 2) < aside) {
            x = x >= w / 2 ? w / 2 + aside : w / 2 - aside;
        }
    }
    x = clamp(x, 2.6 * fs, w - 2.6 * fs);
    const double y = trackY_ + effH_ * (0.3 + 0.06 * easeOut(k));
    const double alpha = lateFade(k);
    const double tilt = (judgement_->pos - 0.5) * 0.12 * (1 - std::min(1.0, a / 0.3));
    text(s, QLatin1String(look.text), x, y, fs, render::hsb(look.hue, look.sat, 1, alpha), alpha,
         frame.flipped, frame.glow, tilt);
}

void GrooveStyle::drawBursts(render::Surface& s, double w, double t) {
    for (const Burst& b : bursts_) {
        const double k = (t - b.t) / BURST_LIFE;
        if (k >= 1) {
            continue;
        }
        const double cy = trackY_ + 0.5 * effH_;
        const double r = easeOut(k) * std::min(0.4 * w, 2.6 * effH_);
        s.save();
        s.setBlur(3 + 4 * k);
        s.setLineCap(render::LineCap::Round);
        s.setLineWidth(6 * (1 - k) + 1.5);
        for (int i = 0; i < 12; ++i) {
            const double ang = 2 * kPi * i / 12 + 1.5 * k;
            s.setStrokeStyle(
                render::hsb(wrapHue(30 * i + 120 * t), 0.85, 1, std::pow(1 - k, 1.4) * 0.8));
            s.beginPath();
            s.arc(w / 2, cy, r, ang, ang + 0.32);
            s.stroke();
        }
        s.restore();
    }
}

void GrooveStyle::draw(render::Surface& s, const Frame& frame) {
    const double w = frame.w;
    const double H = frame.H;
    const double t = frame.t;
    clearUpperVectorState();
    effH_ = H * frame.heightScale;
    trackY_ = 0.16 * effH_;
    const bool alive = lastHit_ >= 0 && t - lastHit_ <= COMBO_GAP + kTimeSlack;
    feverShown_ = fever_ && alive;

    double shake = 0;
    for (const SpaceShock& shock : spaces_) {
        const double a = t - shock.t;
        if (a < kShakeTime) {
            shake += std::sin(90 * a) * (1 - a / kShakeTime) * kShakeAmplitude * shock.intensity;
        }
    }
    s.save();
    s.translate(shake, 0);

    for (const Note& note : notes_) {
        drawNote(s, note, w, t, frame);
    }
    for (const SpaceShock& shock : spaces_) {
        drawSpace(s, shock, w, t, frame);
    }
    for (const Spark& k : sparks_) {
        const double a = t - k.t;
        const double sk = a / k.life;
        if (sk >= 1) {
            continue;
        }
        // 0.6 a² pulls every spark further into the screen.
        softDot(s, (k.x + k.vx * a) * w, trackY_ + (k.vy * a + 0.6 * a * a) * effH_,
                k.size * 2.2 * (1 - 0.4 * sk), k.hue, 0.8, 1, (1 - sk) * 0.95);
    }

    s.setTextAlign(render::TextAlign::Centre);
    s.setTextBaseline(render::TextBaseline::Middle);
    drawJudgement(s, w, t, frame);

    if (alive && combo_ >= COMBO_SHOW) {
        drawCombo(s, w, H, t, frame);
    }

    drawBursts(s, w, t);

    s.restore();
}

} // namespace lumatap::overlay::styles
