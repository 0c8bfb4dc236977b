#pragma once

#include "panel/settingspanel.h"
#include "render/bandsurface.h"

#include <QBackingStore>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace lumatap::app {

// The `overlay` window: a frameless, translucent, always-on-top raster window that
// never takes focus, is click-through and has no taskbar entry, showing the band's canvas.
//
// It keeps its own backing store and puts a frame on the screen when told to (present),
// not at Qt's next update request: on X11 that request is a timer of its own, which would
// wake the program a second time for every frame and show each frame 5 ms late. An update
// request or an exposure shows the last canvas presented again.
class OverlayWindow : public QWindow, public render::BandSurface {
    Q_OBJECT
public:
    OverlayWindow();

    QSize bandSize() const override { return size(); }
    double pixelRatio() const override { return devicePixelRatio(); }
    double refreshRate() const override;
    // Nothing shows while the window is not exposed; it is painted whole when it is.
    void present(const render::BandCanvas& canvas, const QRect& logicalRect) override;
    void setListener(Listener listener) override { listener_ = std::move(listener); }

    // Called right before each repaint reaches the window system.
    void setBeforeRepaint(std::function<void()> hook) { beforeRepaint_ = std::move(hook); }

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void presentAgain();

    QBackingStore store_;
    const render::BandCanvas* canvas_ = nullptr;
    Listener listener_;
    std::function<void()> beforeRepaint_;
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
