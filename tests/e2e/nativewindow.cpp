// A native Wayland window for the end-to-end tests: one colour, maximised or fullscreen,
// printing "shown W H" once it is on the screen at its final size and "press X Y" for
// every mouse press that reaches it (window coordinates, logical pixels).
//
//   lumatap-e2e-window --fullscreen|--maximized [--colour #rrggbb]
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>

namespace {

class Window : public QRasterWindow {
public:
    explicit Window(QColor colour)
        : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), colour_);
        // Maximising and going fullscreen take a configure or two; the size that the
        // compositor settles on is the one to report.
        if (size() != shown_) {
            shown_ = size();
            std::printf("shown %d %d\n", width(), height());
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        std::printf("press %d %d\n", p.x(), p.y());
        std::fflush(stdout);
    }

private:
    QColor colour_;
    QSize shown_;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--colour"));
    Window window(at >= 0 && at + 1 < args.size() ? QColor(args[at + 1]) : QColor(Qt::darkGray));
    window.setTitle(QStringLiteral("lumatap-e2e-window"));
    if (args.contains(QStringLiteral("--fullscreen"))) {
        window.showFullScreen();
    } else {
        window.showMaximized();
    }
    return QGuiApplication::exec();
}
