#include "app/windows.h"

#include "render/bandcanvas.h"

#include <QCloseEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QWindow>

namespace lumatap::app {

OverlayWindow::OverlayWindow()
    : store_(this) {
    setSurfaceType(QSurface::RasterSurface);
    setTitle(QStringLiteral("Lumatap"));
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
             Qt::NoDropShadowWindowHint);
    QSurfaceFormat format = requestedFormat();
    format.setAlphaBufferSize(8);
    setFormat(format);
    // Showing the band must never take the focus from the window the user types in.
    setProperty("_q_showWithoutActivating", true);
    resize(800, 600);
    connect(this, &QWindow::screenChanged, this, [this] {
        if (listener_.resized) {
            listener_.resized();
        }
    });
}

double OverlayWindow::refreshRate() const {
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    return s != nullptr ? s->refreshRate() : 0;
}

void OverlayWindow::present(const render::BandCanvas& canvas, const QRect& logicalRect) {
    canvas_ = &canvas;
    const QRect rect = logicalRect & QRect(QPoint(0, 0), size());
    if (!isExposed() || rect.isEmpty()) {
        return;
    }
    if (store_.size() != size()) {
        store_.resize(size());
    }
    const QRegion region(rect);
    store_.beginPaint(region); // clears the region: the window has an alpha channel
    QPaintDevice* device = store_.paintDevice();
    if (device == nullptr) {
        store_.endPaint();
        return;
    }
    {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The band's pixels replace the window's; only what the canvas does not cover
        // (while it catches up with a resize) is cleared, so most frames are one copy.
        QRect covered;
        if (!canvas.image().isNull()) {
            const qreal r = canvas.ratio();
            const QRectF target = QRectF(rect) & QRectF(0, 0, canvas.width(), canvas.height());
            const QRectF source(target.x() * r, target.y() * r, target.width() * r,
                                target.height() * r);
            painter.drawImage(target, canvas.image(), source);
            covered = target.toRect();
        }
        for (const QRect& rest : QRegion(rect) - QRegion(covered)) {
            painter.fillRect(rest, Qt::transparent);
        }
    }
    store_.endPaint();
    if (beforeRepaint_) {
        beforeRepaint_();
    }
    store_.flush(region);
}

void OverlayWindow::presentAgain() {
    if (canvas_ != nullptr) {
        present(*canvas_, QRect(QPoint(0, 0), size()));
    }
}

bool OverlayWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        presentAgain();
        return true;
    }
    return QWindow::event(event);
}

void OverlayWindow::exposeEvent(QExposeEvent* /*event*/) {
    presentAgain();
}

void OverlayWindow::resizeEvent(QResizeEvent* /*event*/) {
    store_.resize(size());
    if (listener_.resized) {
        listener_.resized();
    }
}

SettingsWindow::SettingsWindow(panel::SettingsPanel::Environment panel, QWidget* parent)
    : QWidget(parent)
    , panel_(new panel::SettingsPanel(std::move(panel), this)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Lumatap"));
    // Every decoration but maximise: a window of fixed size has nothing to maximise to.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
}

void SettingsWindow::bringToFront() {
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void SettingsWindow::centre() {
    centreFrame();
    const QWindow* handle = windowHandle();
    awaitingFrame_ = handle == nullptr || handle->frameMargins().isNull();
}

void SettingsWindow::centreFrame() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (s == nullptr) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft()); // a top-level window's position includes its frame
}

void SettingsWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager frames the window once it is on screen and then moves it; from
    // that moment the frame's size is known. Without a window manager there is no frame and
    // the first centring stands.
    if (awaitingFrame_ && windowHandle() != nullptr && !windowHandle()->frameMargins().isNull()) {
        awaitingFrame_ = false;
        centreFrame();
    }
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    // Hidden, the window may stay closed for days: give back its native window and pixel
    // buffer (1.1 MB); showing it again makes new ones, the widgets keep their state.
    destroy();
}

} // namespace lumatap::app
