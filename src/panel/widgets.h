#pragma once

#include "themes/theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <optional>

namespace lumatap::panel {

// The 120 × 56 preview of a theme: seven bars coloured along the theme's hues, on a
// transparent background.
QImage drawThemePreview(const themes::Theme& theme);

// Matches the style sheet's property selectors again after a property changed.
void restyle(QWidget* widget);

// Marks a picker option or theme card as selected (or not) and restyles it.
void setSelected(QWidget* widget, bool selected);
bool isSelected(const QWidget* widget);

// Keyboard use of a window's controls, as a page offers it. The focus shows the way a page
// shows :focus-visible: a light ring just inside the control's edge, only while the focus
// came from the keyboard (Tab, Shift+Tab), never after a click. The widget property
// "focusMark" follows the ring for the style sheet, which marks the sliders' handles itself.
// Enter and Return choose a focused button as Space does. One instance serves a window.
class KeyboardFocus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes part from now on. `ringRadius`: corner radius of the painted ring, in logical
    // pixels; nothing paints no ring (the style sheet marks the control).
    void attach(QWidget* control, std::optional<qreal> ringRadius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool fromKeyboard_ = false; // how the focus moved last
};

// A horizontal slider in steps, behaving like a page's range input: a press anywhere on the
// groove moves the handle there and starts a drag, every step the user passes reports
// `stepped`, and `committed` follows when the user lets go on another value or changes it
// from the keyboard. The wheel scrolls the page instead. Values set with setQuietly()
// report nothing.
class Slider : public QSlider {
    Q_OBJECT
public:
    Slider(int min, int max, QWidget* parent = nullptr);

    void setQuietly(int value);

    // Where the handle is drawn, in the slider's coordinates.
    QRect handleRect() const;

Q_SIGNALS:
    void stepped(int value);
    void committed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool quiet_ = false;
    bool pressed_ = false;
    int pressValue_ = 0;
};

// The "HOT" badge: a small red-to-orange pill with a soft glow, laid over the top-left
// corner of the option it marks.
class HotBadge : public QWidget {
    Q_OBJECT
public:
    // The badge lives in `host` (which must contain `option`) so it may stick out of the
    // option's picker; it follows the option wherever the layout puts it.
    HotBadge(QWidget* option, QWidget* host);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFont badgeFont() const;
    void follow();

    QWidget* option_;
};

// A setting that is on or off: its text on the left, a switch on the right, the whole row
// one control. A click, Space, Enter or Return flips it and emits `clicked(checked)`;
// setChecked() emits no `clicked`. The text takes the style sheet's font and colour.
// Disabled, the row is drawn dimmed and takes no input.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where the switch itself is drawn, in the row's coordinates.
    QRect switchRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One colour theme to choose: its preview above its name. Emits `clicked` on a click, and
// on Space, Enter or Return while it has the focus.
class ThemeCard : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString themeId READ themeId CONSTANT)
public:
    ThemeCard(const themes::Theme& theme, QWidget* parent = nullptr);

    QString themeId() const { return id_; }
    const QImage& preview() const { return preview_; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString id_;
    QImage preview_;
    bool pressed_ = false;
};

} // namespace lumatap::panel
