#pragma once

#include "panel/settingspanel.h"

#include <QBackingStore>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace lumatap::app {

// The `overlay` window: a frameless, translucent, always-on-top raster window that
// never takes focus, is click-through and has no taskbar entry. What it shows is
// painted by the band view through the paint handler.
//
// It keeps its own backing store and puts a frame on the screen when told to (present),
// not at Qt's next update request: on X11 that request is a timer of its own, which would
// wake the program a second time for every frame and show each frame 5 ms late.
class OverlayWindow : public QWindow {
    Q_OBJECT
public:
    using PaintHandler = std::function<void(QPainter&, const QRect& logicalRect)>;

    OverlayWindow();

    void setPaintHandler(PaintHandler handler);

    // Paints `logicalRect` through the handler and shows it at once. Nothing happens while
    // the window is not exposed; it is painted whole when it is.
    void present(const QRect& logicalRect);

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QBackingStore store_;
    PaintHandler paint_;
};

// The `settings` window: 440 x 640, fixed size (no maximise button), centred on the work
// area of the primary monitor, title "Lumatap". Closing it only hides it; the program keeps
// running in the tray. Hidden, it holds no native window or pixel buffer; showing it again
// creates them where it was, with the panel's state intact. It shows the settings panel,
// which starts when panel().start() is called.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 640;

    explicit SettingsWindow(panel::SettingsPanel::Environment panel, QWidget* parent = nullptr);

    panel::SettingsPanel& panel() { return *panel_; }

    // Shows it, un-minimises it and brings it to the front.
    void bringToFront();

    // Centres the window, its frame included, on the primary monitor's work area. Before
    // the first show the window manager's frame is not known yet; the window is centred
    // again, once, as soon as it is.
    void centre();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void centreFrame();

    panel::SettingsPanel* panel_;
    bool awaitingFrame_ = false;
};

} // namespace lumatap::app
