#pragma once

#include "core/bridge.h"
#include "overlay/catalogue.h"
#include "render/bandcanvas.h"
#include "settings/settings.h"
#include "themes/registry.h"
#include "themes/themefeed.h"

#include <QJsonValue>
#include <QUrl>

#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace lumatap::settings {
class SharedStore;
}

namespace lumatap::overlay {

class Clock;
class Random;

// Longer than every entity's life of every style, so stopping cuts nothing short; seconds.
inline constexpr double IDLE_DELAY = 3.2;
// The idle fade ramps down over the last kFadeTime before the stop.
inline constexpr double kFadeTime = 0.8;
// A settings change while idle runs the loop this long, so the change shows.
inline constexpr double kWakeUpRun = 0.6;

// Asks for one frame: the owner calls OverlayView::frame() once, soon, at the display's pace.
class FrameRequester {
public:
    virtual ~FrameRequester() = default;
    virtual void requestFrame() = 0;
};

// The band's view, without a window: its own settings copy and theme registry, the shared
// key events, one instance of every style, and the frame loop that prunes, draws into its canvas
// and stops once the keyboard has been idle for IDLE_DELAY. A frame is a function of this state and
// the clock's time only; randomness is drawn when keys are pressed.
//
// The loop is Idle (no frame pending, canvas cleared) or Running (exactly one frame
// pending). A known key or a settings event starts it; a frame more than IDLE_DELAY after
// the last key clears the canvas and stops it.
class OverlayView {
public:
    struct Environment {
        Bridge& bridge;
        // Where the stored settings and the theme cache are read at start; none: the
        // defaults and the built-in themes.
        settings::SharedStore* store = nullptr;
        const Clock& clock;
        Random& random;
        std::span<const StyleEntry> styles = builtinStyles();
        // The theme feed fetched at start and hourly; empty: only the cached themes.
        QUrl feedAddress = {};
    };

    explicit OverlayView(Environment env);
    ~OverlayView();
    OverlayView(const OverlayView&) = delete;
    OverlayView& operator=(const OverlayView&) = delete;

    // Who runs the requested frames (a window's frame clock, a test, the renderer).
    void setFrameRequester(FrameRequester* requester) { frames_ = requester; }

    // The start-up: settings, canvas of w × H logical units at `ratio`, `key` listener,
    // themes, set_sound, set_privacy, set_display, then set_position, `settings` listener.
    // Requests no frame.
    void start(double w, double H, double ratio);
    // On every window resize or change of device pixel ratio.
    void resize(double w, double H, double ratio);

    // The bus events: a virtual-key code, and a whole or partial settings record.
    void handleKey(const QJsonValue& code);
    void handleSettings(const QJsonValue& record);

    // One key press at band position `pos`.
    void keyPressed(double pos, bool isSpace = false);
    // Drops the entities that are over their life at `t`.
    void prune(double t);
    // Runs one requested frame at the clock's time.
    void frame();

    bool running() const { return pending_; }
    double lastKey() const { return lastKey_; }
    const settings::Settings& settings() const { return settings_; }
    themes::ThemeRegistry& themes() { return themes_; }
    std::span<const KeyEvent> events() const { return events_; }
    // The view's instance of the style `id`, or none.
    Style* style(QStringView id) const;
    // The band as last drawn: premultiplied ARGB32, canvas().ratio() pixels per unit.
    const render::BandCanvas& canvas() const { return canvas_; }
    // Blur layers at full resolution with the exact Gaussian: the reference picture.
    void setExactDrawing(bool exact) { canvas_.setExact(exact); }

private:
    void resolveStyle();
    void requestFrame();
    void sendSound();
    void sendPrivacy();
    void sendDisplay();
    void sendPosition();
    bool bottom() const;
    void loadThemes();
    void clearPools();

    Environment env_;
    FrameRequester* frames_ = nullptr;
    settings::Settings settings_;
    themes::ThemeRegistry themes_;
    std::unique_ptr<themes::ThemeFeed> feed_;    // after themes_: goes first
    std::vector<std::unique_ptr<Style>> styles_; // one per catalogue entry, in its order
    // The chosen style, or for an unknown id the catalogue's first, drawn but never spawned.
    Style* active_ = nullptr;
    const StyleEntry* chosen_ = nullptr; // none for an unknown id

    std::vector<KeyEvent> events_;
    render::BandCanvas canvas_;

    double lastKey_ = 0;
    bool pending_ = false;
    std::vector<Bridge::ListenerId> listeners_;
};

} // namespace lumatap::overlay
