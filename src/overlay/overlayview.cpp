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
    for (const OwnStateStyleEntry& entry : env_.styles.ownState) {
        modules_.emplace_back(QString(entry.id), entry.make(env_.random));
    }
    events_.reserve(MAX_EVENTS);
    waves_.reserve(MAX_WAVES);
    particles_.reserve(MAX_PARTICLES);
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
    // 5. The native side follows the stored sound and placement from the start.
    sendSound();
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
    if (settings_.position != oldPosition) {
        sendPosition();
    }
    sendSound();
    if (settings_.style != oldStyle) {
        resolveStyle();
        clearPools();
    }
    if (pending_) {
        return;
    }
    // Run for WAKE_UP_RUN so the new settings show, then stop by itself.
    lastKey_ = env_.clock.now() - IDLE_DELAY + WAKE_UP_RUN;
    requestFrame();
}

void OverlayView::keyPressed(double pos, bool isSpace) {
    Random& rnd = env_.random;
    const double t = env_.clock.now();
    const double intensity = rnd.rand(0.58, 1.0);
    if (usesEvents() && events_.size() < MAX_EVENTS) {
        events_.push_back({t, pos, intensity});
    }
    if (active_.kind == Kind::Equalizer) {
        if (waves_.size() < MAX_WAVES) {
            waves_.push_back({t, pos, rnd.rand(0.28, 0.4)});
        }
        const int n = static_cast<int>(std::floor(rnd.rand(4, 9)));
        for (int i = 0; i < n && particles_.size() < MAX_PARTICLES; ++i) {
            particles_.push_back(launchParticle(rnd, pos, t, intensity));
        }
    }
    if (active_.kind == Kind::OwnState) {
        active_.module->spawn(pos, t, intensity, isSpace);
    }
    lastKey_ = t;
    if (!pending_) {
        requestFrame();
    }
}

void OverlayView::prune(double t) {
    std::erase_if(events_, [t](const KeyEvent& e) { return t - e.t > EVENT_KEEP; });
    std::erase_if(waves_, [t](const Wave& w) { return !(t - w.t < WAVE_LIFETIME); });
    std::erase_if(particles_, [t](const Particle& p) { return !(t - p.t < p.life); });
    for (auto& [id, module] : modules_) {
        module->prune(t);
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
    const double fade = std::clamp((IDLE_DELAY - (t - lastKey_)) / FADE_TIME, 0.0, 1.0);
    render::Surface& s = canvas_.beginFrame(bottom());
    switch (active_.kind) {
    case Kind::EventPool: {
        const EventStyleOptions opts{theme, settings_.glow, settings_.heightScale};
        if (active_.eventPool->underIdleFade) {
            s.save();
            s.setGlobalAlpha(fade);
            active_.eventPool->draw(s, w, H, t, events_, opts);
            s.restore();
        } else {
            active_.eventPool->draw(s, w, H, t, events_, opts);
        }
        break;
    }
    case Kind::OwnState:
        active_.module->draw(s, w, H, t,
                             {theme, settings_.glow, settings_.heightScale, fade, bottom()});
        break;
    case Kind::Equalizer:
    case Kind::Unknown:
        // An unknown style never fills the pools, so it shows the breathing bars only.
        equalizer_.draw(s, w, H, t, events_, waves_, particles_,
                        {theme, settings_.glow, settings_.heightScale});
        break;
    }
    canvas_.endFrame();
    requestFrame();
}

void OverlayView::resolveStyle() {
    active_ = {};
    const QString& id = settings_.style;
    if (id == EQUALIZER) {
        active_.kind = Kind::Equalizer;
        return;
    }
    for (const EventPoolStyleEntry& entry : env_.styles.eventPool) {
        if (id == entry.id) {
            active_.kind = Kind::EventPool;
            active_.eventPool = &entry;
            return;
        }
    }
    for (auto& [moduleId, module] : modules_) {
        if (id == moduleId) {
            active_.kind = Kind::OwnState;
            active_.module = module.get();
            return;
        }
    }
}

void OverlayView::clearPools() {
    events_.clear();
    waves_.clear();
    particles_.clear();
    for (auto& [id, module] : modules_) {
        module->clear();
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

void OverlayView::sendPosition() {
    env_.bridge.invoke(QStringLiteral("set_position"),
                       {{QStringLiteral("position"), settings_.position}});
}

bool OverlayView::bottom() const {
    return settings_.position == u"bottom";
}

} // namespace lumatap::overlay
