#pragma once

#include "render/filler.h"
#include "render/gradient.h"
#include "render/layers.h"
#include "render/path.h"
#include "render/stroker.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace lumatap::render {

enum class LineCap { Butt, Round };
enum class TextAlign { Start, Centre };
enum class TextBaseline { Alphabetic, Middle };

// The 2D drawing surface every style draws on, over a QPainter on a premultiplied ARGB32
// image. It follows the canvas model: a current path and stored paths filled with the
// non-zero rule, fill and stroke styles (colour or gradient), line width and cap, mitred
// joins with limit 10, global alpha, a transform, blur layers, fonts and text with a
// shadow, all in a state saved and restored as a whole. Compositing is source-over.
//
// Lengths are in the current coordinate system; begin() sets the base transform to the
// device pixel ratio, so drawing is in logical units. Blur radii and the shadow blur are
// logical units too, whatever the transform, and are scaled by the ratio so a glow looks
// the same on every screen.
//
// Blur layer: setBlur(r) inside a save() puts everything drawn until the matching
// restore() into a transparent scratch layer; the restore blurs the layer with a Gaussian
// of standard deviation r (only where something was drawn, plus the blur's reach) and
// composites it over the target. A nested setBlur() composites the outer layer's content
// first and starts a new layer with its own radius; its restore returns to the outer
// radius. The scratch images are reused across frames and only grow.
//
// A blurred layer holds no detail finer than its radius, so a wide one is drawn, blurred
// and kept at a k-th of the resolution (k a power of two that leaves at least
// kMinLayerSigma device pixels of blur there, kMinStrokeLayerSigma when the layer's first
// shape is a stroke) and scaled up bilinearly as it is composited: k² less of everything
// but the final blend (Layers schedules them). setExact(true) draws every layer at full
// resolution with the Gaussian's own taps, the reference that path is held to.
//
// The surface is the front end: it keeps the state and the paths, and sends each shape to
// the target or its blur layer (Layers), filled by PathFiller (a stroke as its outline,
// from Stroker) or, where that cannot, by Qt.
//
//     s.save(); s.setBlur(9 * glow); s.setFillStyle(hsb(h, 0.8, 1, 0.5));
//     s.beginPath(); s.arc(x, y, r, 0, 2 * pi); s.fill(); s.restore();
class Surface {
public:
    Surface();
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Starts drawing on `target` (Format_ARGB32_Premultiplied, kept alive and not copied by
    // the caller until end()) whose pixels are `pixelRatio` per logical unit. The state is reset to
    // its defaults and the transform to scale(pixelRatio). A ratio that is not positive counts
    // as 1.
    void begin(QImage* target, qreal pixelRatio);
    // Closes open saves (compositing pending layers) and finishes painting.
    void end();
    bool isActive() const { return target_ != nullptr; }
    qreal pixelRatio() const { return ratio_; }
    // A blur or shadow scratch layer (the target's size and more) could not be allocated at
    // some point; what needed it was left out instead.
    bool outOfMemory() const { return layers_.outOfMemory(); }

    // Exact drawing (see above); off by default. Takes effect at the next layer.
    void setExact(bool exact);

    // The target's pixels drawn into since begin(), as a bounding rectangle; still there
    // after end(), which may draw what was waiting.
    QRect dirtyRect() const { return layers_.dirty(); }

    // State.
    void save();
    void restore(); // an unmatched restore does nothing
    void translate(qreal dx, qreal dy);
    void scale(qreal sx, qreal sy);
    void rotate(qreal radians); // from +x toward +y
    void setFillStyle(const QColor& colour);
    void setFillStyle(const Gradient& gradient);
    void setStrokeStyle(const QColor& colour);
    void setStrokeStyle(const Gradient& gradient);
    void setLineWidth(qreal width); // values <= 0 or not finite are ignored
    void setLineCap(LineCap cap);
    void setGlobalAlpha(qreal alpha); // clamped to 0..1
    void setBlur(qreal radius);       // standard deviation, logical units; <= 0 ends blurring
    // Size in logical units; weight 1..1000 as in CSS; families in order of preference
    // ("sans-serif", "serif", "monospace" and "system-ui" name generic families).
    void setFont(int weight, bool italic, qreal size, const QStringList& families);
    void setTextAlign(TextAlign align);
    void setTextBaseline(TextBaseline baseline);
    void setShadow(const QColor& colour, qreal blur);

    // Rectangles.
    void clearRect(qreal x, qreal y, qreal w, qreal h);
    void fillRect(qreal x, qreal y, qreal w, qreal h);

    // The current path (not part of the saved state).
    void beginPath();
    void moveTo(qreal x, qreal y);
    void lineTo(qreal x, qreal y);
    void quadraticCurveTo(qreal cx, qreal cy, qreal x, qreal y);
    void cubicCurveTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y);
    void arc(qreal cx, qreal cy, qreal r, qreal a0, qreal a1);
    void arcTo(qreal x1, qreal y1, qreal x2, qreal y2, qreal r);
    void ellipse(qreal cx, qreal cy, qreal rx, qreal ry, qreal a0, qreal a1);
    void closePath();
    // Shorthands: begin path + full circle / full ellipse.
    void circle(qreal x, qreal y, qreal r);
    void oval(qreal x, qreal y, qreal rx, qreal ry);

    void fill();
    void stroke();
    void fill(const Path& path);
    void stroke(const Path& path);

    // Text at (x, y) by the current alignment and baseline.
    void fillText(const QString& text, qreal x, qreal y);
    void strokeText(const QString& text, qreal x, qreal y);

private:
    struct Paint {
        QBrush brush{QColor(0, 0, 0)}; // when there is no gradient
        bool nothing = false;
        QColor colour{0, 0, 0};
        std::shared_ptr<const Gradient> gradient; // shared by the saved states
        const QBrush& qtBrush() const { return gradient ? gradient->brush() : brush; }
    };
    struct State {
        QTransform transform;
        Paint fill;
        Paint stroke;
        qreal lineWidth = 1;
        LineCap cap = LineCap::Butt;
        qreal globalAlpha = 1;
        qreal blur = 0;
        bool blurSetHere = false;
        QFont font;
        QString fontKey;
        qreal fontSize = 10;
        TextAlign align = TextAlign::Start;
        TextBaseline baseline = TextBaseline::Alphabetic;
        QColor shadowColour{0, 0, 0, 0};
        qreal shadowBlur = 0;
    };
    enum class Mode { Fill, Stroke };
    struct TextShape;
    struct Circle {
        QPointF centre; // user space
        qreal radius = 0;
    };
    // The shape Layers keeps aside, as it was drawn, for when it goes into its layer after
    // all; valid while layers_.keeping().
    struct Soft {
        bool disc = false;
        State state;
        Circle circle;
        QRectF rect;
        QTransform transform;
    };

    State& top() { return states_.back(); }
    const State& top() const { return states_.back(); }
    void syncPathTransform();
    Path* editPath();
    void drawCurrentPath(Mode mode);
    // `rect`, or the current path's circle when it is null.
    bool deferSoft(const QRectF* rect, const QTransform& transform);
    void realiseSoft();
    void draw(const QPainterPath& path, Mode mode, const QTransform& transform);
    void drawRect(const QRectF& rect, Mode mode);
    // One of `path`, `rect` and `circle`.
    void drawShape(const QPainterPath* path, const QRectF* rect, Mode mode,
                   const QTransform& transform, const Circle* circle = nullptr);
    void paint(QPainter& p, const QPainterPath* path, const QRectF* rect, Mode mode,
               const QTransform& transform, qreal opacity);
    bool fastDraw(const Scratch& into, const QPainterPath* path, const QRectF* rect, Mode mode,
                  const QTransform& transform, const QColor* shadow, const Circle* circle);
    QRect deviceBounds(const QRectF& userBounds, Mode mode, const QPainterPath* path,
                       const QTransform& transform) const;
    const TextShape& textShape(const QString& text);
    void drawText(const QString& text, qreal x, qreal y, Mode mode);

    QImage* target_ = nullptr;
    std::uint32_t* targetBits_ = nullptr;
    qsizetype targetStride_ = 0;
    QPainter painter_;
    qreal ratio_ = 1;
    std::vector<State> states_;
    Path path_;
    QTransform pathTransform_;
    // The current path is one whole circle (user space of pathTransform_).
    bool pathIsCircle_ = false;
    // ...and only that: path_ is built when something needs it. A plain fill does not.
    bool circlePending_ = false;
    QPointF circleCentre_;
    qreal circleRadius_ = 0;
    void realiseCircle();
    Layers layers_;
    Soft soft_;
    PathFiller filler_;
    Stroker stroker_;
    std::vector<QPointF> strokePoints_;
    std::vector<std::size_t> strokeEnds_;
    std::vector<std::unique_ptr<TextShape>> textCache_;
    std::uint64_t textClock_ = 0;
};

} // namespace lumatap::render
