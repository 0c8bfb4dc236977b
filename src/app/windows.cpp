#include "app/windows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QWindow>

namespace lumatap::app {

OverlayWindow::OverlayWindow() {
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
}

void OverlayWindow::setPaintHandler(PaintHandler handler) {
    paint_ = std::move(handler);
    requestUpdate();
}

void OverlayWindow::paintEvent(QPaintEvent* event) {
    // Only the part that changed: the band repaints what its last frame touched.
    const QRect rect = event->rect() & QRect(QPoint(0, 0), size());
    QPainter painter(this);
    if (paint_) {
        paint_(painter, rect); // sets every pixel of the rectangle
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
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
