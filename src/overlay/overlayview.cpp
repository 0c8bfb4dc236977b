#include "overlay/overlayview.h"

#include "core/keys.h"
#include "overlay/clock.h"
#include "overlay/random.h"
#include "settings/sharedstore.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace lumatap::overlay {

namespace {

const QString kKey = QStringLiteral("key");
const QString kSettings = QStringLiteral("settings");

// A key code is a whole number 0..255; anything else names no key.
std::optional<std::uint32_t> keyCode(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!(d >= 0 && d <= 255) || std::floor(d) != d) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(d);
}

} // namespace

OverlayView::OverlayView(Environment env)
    : env_(env)
    , settings_(settings::Settings::defaults(settings::DefaultSet::Overlay)) {
    for (const StyleEntry& entry : env_.styles) {
        styles_.push_back(entry.make(env_.random));
    }
    events_.reserve(MAX_EVENTS);
    resolveStyle();
}

OverlayView::~OverlayView() {
    for (const Bridge::ListenerId id : listeners_) {
        env_.bridge.unlisten(id);
    }
}

void OverlayView::start(double w, double H, double ratio) {
    // 1. The settings copy: the overlay's defaults, then the stored record.
    if (env_.store != nullptr) {
        settings_ = settings::Settings::load(*env_.store, settings::DefaultSet::Overlay);
    }
    resolveStyle();
    // 2. The surface.
    resize(w, H, ratio);
    // 3. Keys.
    listeners_.push_back(
        env_.bridge.listen(kKey, [this](const QJsonValue& code) { handleKey(code); }));
    // 4. Themes.
    loadThemes();
    // 5. The native side follows the stored sound, privacy switches, monitor and placement
    // from the start; the monitor before the position, so the first placement already goes
    // there.
    sendSound();
    sendPrivacy();
    sendDisplay();
    sendPosition();
    // 6. Settings changes.
    listeners_.push_back(env_.bridge.listen(
        kSettings, [this](const QJsonValue& record) { handleSettings(record); }));
}

void OverlayView::loadThemes() {
    if (env_.store == nullptr) {
        return;
    }
    feed_ = std::make_unique<themes::ThemeFeed>(themes_, *env_.store, env_.feedAddress);
    feed_->loadCached();
    if (!env_.feedAddress.isEmpty()) {
        feed_->refreshEvery(themes::FEED_REFRESH_PERIOD);
    }
}

void OverlayView::resize(double w, double H, double ratio) {
    canvas_.resize(w, H, ratio);
}

void OverlayView::handleKey(const QJsonValue& code) {
    const auto c = keyCode(code);
    if (!c) {
        return;
    }
    const auto position = keys::keyPosition(*c);
    if (!position) {
        return;
    }
    keyPressed(keys::toScreenPosition(*position, settings_.kbLeft.value_or(0.1),
                                      settings_.kbWidth.value_or(0.8)),
               *c == keys::kSpace);
}

void OverlayView::handleSettings(const QJsonValue& record) {
    const QString oldStyle = settings_.style;
    const QString oldPosition = settings_.position;
    settings_.apply(record.toObject());
    sendDisplay();
    if (settings_.position != oldPosition) {
        sendPosition();
    }
    sendSound();
    sendPrivacy();
    if (settings_.style != oldStyle) {
        resolveStyle();
        clearPools();
    }
    if (pending_) {
        return;
    }
    // Run for kWakeUpRun so the new settings show, then stop by itself.
    lastKey_ = env_.clock.now() - IDLE_DELAY + kWakeUpRun;
    requestFrame();
}

void OverlayView::keyPressed(double pos, bool isSpace) {
    const double t = env_.clock.now();
    const double intensity = env_.random.rand(0.58, 1.0);
    if (chosen_ != nullptr) {
        if (chosen_->usesEvents && events_.size() < MAX_EVENTS) {
            events_.push_back({t, pos, intensity});
        }
        active_->spawn(pos, t, intensity, isSpace);
    }
    lastKey_ = t;
    if (!pending_) {
        requestFrame();
    }
}

void OverlayView::prune(double t) {
    std::erase_if(events_, [t](const KeyEvent& e) { return t - e.t > kEventKeep; });
    for (const auto& style : styles_) {
        style->prune(t);
    }
}

void OverlayView::frame() {
    const double t = env_.clock.now();
    const double w = canvas_.width();
    const double H = canvas_.height();
    prune(t);
    if (t - lastKey_ > IDLE_DELAY) {
        // The last frame would be cleared at once: clear and stop without drawing it.
        canvas_.clear();
        pending_ = false;
        return;
    }
    const themes::Theme theme = themes_.getTheme(settings_.theme);
    const double fade = std::clamp((IDLE_DELAY - (t - lastKey_)) / kFadeTime, 0.0, 1.0);
    render::Surface& s = canvas_.beginFrame(bottom());
    if (active_ != nullptr) {
        active_->draw(s, {.w = w,
                          .H = H,
                          .t = t,
                          .theme = theme,
                          .glow = settings_.glow,
                          .heightScale = settings_.heightScale,
                          .ambientFade = fade,
                          .flipped = bottom(),
                          .events = events_});
    }
    canvas_.endFrame();
    requestFrame();
}

void OverlayView::resolveStyle() {
    chosen_ = findStyle(env_.styles, settings_.style);
    if (chosen_ != nullptr) {
        active_ = styles_[static_cast<std::size_t>(chosen_ - env_.styles.data())].get();
    } else {
        active_ = styles_.empty() ? nullptr : styles_.front().get();
    }
}

Style* OverlayView::style(QStringView id) const {
    const StyleEntry* entry = findStyle(env_.styles, id);
    return entry == nullptr ? nullptr
                            : styles_[static_cast<std::size_t>(entry - env_.styles.data())].get();
}

void OverlayView::clearPools() {
    events_.clear();
    for (const auto& style : styles_) {
        style->clear();
    }
}

void OverlayView::requestFrame() {
    pending_ = true;
    if (frames_ != nullptr) {
        frames_->requestFrame();
    }
}

void OverlayView::sendSound() {
    env_.bridge.invoke(QStringLiteral("set_sound"), {{QStringLiteral("style"), settings_.sound},
                                                     {QStringLiteral("volume"), settings_.volume}});
}

void OverlayView::sendPrivacy() {
    env_.bridge.invoke(QStringLiteral("set_privacy"),
                       {{QStringLiteral("hidePasswords"), settings_.hidePasswords},
                        {QStringLiteral("pauseChord"), settings_.pauseChord}});
}

void OverlayView::sendDisplay() {
    env_.bridge.invoke(QStringLiteral("set_display"),
                       {{QStringLiteral("display"), settings_.display},
                        {QStringLiteral("hideFullscreen"), settings_.hideFullscreen}});
}

void OverlayView::sendPosition() {
    env_.bridge.invoke(QStringLiteral("set_position"),
                       {{QStringLiteral("position"), settings_.position}});
}

bool OverlayView::bottom() const {
    return settings_.position == u"bottom";
}

} // namespace lumatap::overlay
