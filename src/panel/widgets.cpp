#include "panel/widgets.h"

#include "panel/options.h"
#include "render/colour.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace lumatap::panel {

namespace {

constexpr int kPreviewWidth = 120;
constexpr int kPreviewHeight = 56;

// The focus ring: the page's text colour, a little translucent so it sits with the dark
// cards, 1.5 wide, its outer edge 2 inside the control's edge (inside a 2-wide border).
const QColor kFocusRing(0xee, 0xf0, 0xf5, 230);
constexpr qreal kFocusRingWidth = 1.5;
constexpr qreal kFocusRingInset = 2 + kFocusRingWidth / 2;
const char* const kRingRadius = "focusRingRadius";

// Draws the preview image across the whole widget, stretched as the page's canvas is.
class PreviewCanvas : public QWidget {
public:
    PreviewCanvas(const QImage& image, QWidget* parent)
        : QWidget(parent)
        , image_(image) {
        setObjectName(QStringLiteral("preview"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), image_);
    }

private:
    const QImage& image_;
};

} // namespace

QImage drawThemePreview(const themes::Theme& theme) {
    QImage image(kPreviewWidth, kPreviewHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (std::size_t i = 0; i < PREVIEW_BARS.size(); ++i) {
        const double h = PREVIEW_BARS[i];
        const double x = 6 + 16 * static_cast<double>(i);
        const double y = kPreviewHeight - 52 * h;
        p.fillRect(QRectF(x, y, 11, 52 * h),
                   render::hsb(theme.hue(static_cast<double>(i) / 6), theme.sat, 1));
    }
    return image;
}

void restyle(QWidget* widget) {
    // Property selectors are matched when a widget is polished.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void setSelected(QWidget* widget, bool selected) {
    if (isSelected(widget) == selected) {
        return;
    }
    widget->setProperty("selected", selected);
    restyle(widget);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        restyle(child); // a theme card's name takes the selected colour too
    }
}

bool isSelected(const QWidget* widget) {
    return widget->property("selected").toBool();
}

// --- KeyboardFocus --------------------------------------------------------------------

void KeyboardFocus::attach(QWidget* control, std::optional<qreal> ringRadius) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->setProperty("focusMark", false);
    if (ringRadius) {
        control->setProperty(kRingRadius, *ringRadius);
    }
    control->installEventFilter(this);
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    auto* control = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Other reasons (the window coming back, a control rebuilt) keep the last way.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason) {
            fromKeyboard_ = true;
        } else if (reason == Qt::MouseFocusReason) {
            fromKeyboard_ = false;
        }
        control->setProperty("focusMark", fromKeyboard_);
        restyle(control);
        break;
    }
    case QEvent::FocusOut:
        control->setProperty("focusMark", false);
        restyle(control);
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
        break;
    }
    case QEvent::Paint: {
        const QVariant radius = control->property(kRingRadius);
        if (!radius.isValid() || !control->property("focusMark").toBool()) {
            break;
        }
        // The control paints itself first; the ring goes on top.
        watched->event(event); // QObject::event is public, and virtual
        QPainter p(control);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kFocusRing, kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        const qreal r = std::max<qreal>(0, radius.toReal() - kFocusRingInset);
        p.drawRoundedRect(
            QRectF(control->rect())
                .adjusted(kFocusRingInset, kFocusRingInset, -kFocusRingInset, -kFocusRingInset),
            r, r);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// --- Slider ---------------------------------------------------------------------------

Slider::Slider(int min, int max, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(min, max);
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        if (!quiet_) {
            Q_EMIT stepped(v);
        }
    });
}

void Slider::setQuietly(int value) {
    quiet_ = true;
    setValue(value);
    quiet_ = false;
}

QRect Slider::handleRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressValue_ = value();
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const QPoint pos = event->position().toPoint();
    if (!handle.contains(pos)) {
        // Jump under the pointer first, so the press below lands on the handle and drags.
        const int span = groove.width() - handle.width();
        const int x = pos.x() - groove.x() - handle.width() / 2;
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, opt.upsideDown));
    }
    QSlider::mousePressEvent(event);
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        if (value() != pressValue_) {
            Q_EMIT committed();
        }
    }
}

void Slider::keyPressEvent(QKeyEvent* event) {
    const int before = value();
    QSlider::keyPressEvent(event);
    if (value() != before) {
        Q_EMIT committed();
    }
}

void Slider::wheelEvent(QWheelEvent* event) {
    event->ignore(); // the page scrolls
}

// --- HotBadge -------------------------------------------------------------------------

HotBadge::HotBadge(QWidget* option, QWidget* host)
    : QWidget(host)
    , option_(option) {
    setObjectName(QStringLiteral("hot"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setOffset(0, 0);
    glow->setBlurRadius(12); // Qt's radius spans what a 6 px CSS blur shows
    glow->setColor(QColor(255, 90, 60, qRound(0.6 * 255)));
    setGraphicsEffect(glow);
    ensurePolished(); // measured in the font it is drawn in, the style sheet's
    option_->installEventFilter(this);
    for (QWidget* w = option_->parentWidget(); w != nullptr && w != host; w = w->parentWidget()) {
        w->installEventFilter(this);
    }
    resize(sizeHint());
    follow();
    raise();
}

QFont HotBadge::badgeFont() const {
    QFont f = font();
    // 8.5 logical pixels; pixel sizes are whole numbers, point sizes are not.
    f.setPointSizeF(8.5 * 72.0 / logicalDpiY());
    f.setWeight(QFont::ExtraBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return f;
}

QSize HotBadge::sizeHint() const {
    const QFontMetricsF m(badgeFont());
    return {qCeil(m.horizontalAdvance(QStringLiteral("HOT"))) + 8, 13};
}

void HotBadge::follow() {
    move(option_->mapTo(parentWidget(), QPoint(-4, -7)));
}

bool HotBadge::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        follow();
    }
    return QWidget::eventFilter(watched, event);
}

void HotBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width(), 0);
    fill.setColorAt(0, QColor(0xff, 0x4d, 0x4d));
    fill.setColorAt(1, QColor(0xff, 0x9a, 0x3c));
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(pill, fill);
    p.setFont(badgeFont());
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("HOT"));
}

// --- Switch ---------------------------------------------------------------------------

namespace {
// The switch: a 36 × 20 track with a 16-wide knob, 2 inside its edge; the row is 30 tall.
constexpr int kSwitchWidth = 36;
constexpr int kSwitchHeight = 20;
constexpr int kKnobInset = 2;
constexpr int kSwitchRowHeight = 30;
constexpr int kTextGap = 12;
// Keyboard focus rings the track only, this far outside it; room is left for it.
constexpr qreal kSwitchRingGap = 3;
constexpr int kSwitchMargin = 4;
const QColor kTrackOn(0x6a, 0xa8, 0xff);
const QColor kTrackOff(0x3b, 0x3f, 0x4e);
const QColor kKnob(0xee, 0xf0, 0xf5);
} // namespace

Switch::Switch(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setProperty("class", QStringLiteral("switch"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {textWidth + kTextGap + kSwitchWidth + kSwitchMargin, kSwitchRowHeight};
}

QRect Switch::switchRect() const {
    return {width() - kSwitchWidth - kSwitchMargin, (height() - kSwitchHeight) / 2, kSwitchWidth,
            kSwitchHeight};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.4); // a setting the desktop does not allow
    }
    p.setPen(palette().color(foregroundRole()));
    p.drawText(rect().adjusted(0, 0, -(kSwitchWidth + kSwitchMargin + kTextGap), 0),
               Qt::AlignLeft | Qt::AlignVCenter, text());
    const QRectF track(switchRect());
    const qreal r = track.height() / 2;
    if (property("focusMark").toBool()) {
        p.setPen(QPen(kFocusRing, kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(
            track.adjusted(-kSwitchRingGap, -kSwitchRingGap, kSwitchRingGap, kSwitchRingGap),
            r + kSwitchRingGap, r + kSwitchRingGap);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? kTrackOn : kTrackOff);
    p.drawRoundedRect(track, r, r);
    const qreal knob = track.height() - 2 * kKnobInset;
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    p.setBrush(kKnob);
    p.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

// --- ThemeCard ------------------------------------------------------------------------

ThemeCard::ThemeCard(const themes::Theme& theme, QWidget* parent)
    : QFrame(parent)
    , id_(theme.id)
    , preview_(drawThemePreview(theme)) {
    setObjectName(QStringLiteral("theme-") + theme.id);
    setProperty("class", QStringLiteral("theme"));
    setProperty("selected", false);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new PreviewCanvas(preview_, this));
    auto* name = new QLabel(theme.name, this);
    name->setObjectName(QStringLiteral("name"));
    name->setAlignment(Qt::AlignCenter);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(name);
}

void ThemeCard::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ThemeCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ThemeCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) {
        Q_EMIT clicked();
    }
}

} // namespace lumatap::panel
