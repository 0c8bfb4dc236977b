#include "core/nativecore.h"

#include "core/monitors.h"

namespace lumatap {

namespace {
const QString kGetPaused = QStringLiteral("get_paused");
const QString kSetPaused = QStringLiteral("set_paused");
const QString kQuitApp = QStringLiteral("quit_app");
const QString kSetPosition = QStringLiteral("set_position");
const QString kSetSound = QStringLiteral("set_sound");
const QString kSetPrivacy = QStringLiteral("set_privacy");
const QString kSetDisplay = QStringLiteral("set_display");
const QString kGetDisplays = QStringLiteral("get_displays");
} // namespace

NativeCore::NativeCore(Bridge& bridge, ShellHooks hooks)
    : bridge_(bridge)
    , hooks_(std::move(hooks)) {}

void NativeCore::registerCommands() {
    bridge_.addCommand(kGetPaused, [this](const QJsonObject&) { return Reply::success(paused()); });

    bridge_.addCommand(kSetPaused, [this](const QJsonObject& args) {
        bool p = false;
        Reply error;
        if (!argBool(args, kSetPaused, QStringLiteral("paused"), p, error)) {
            return error;
        }
        userPause(p);
        return Reply::success();
    });

    bridge_.addCommand(kQuitApp, [this](const QJsonObject&) {
        if (hooks_.exitApplication) {
            hooks_.exitApplication();
        }
        return Reply::success();
    });

    bridge_.addCommand(kSetPosition, [this](const QJsonObject& args) {
        QString position;
        Reply error;
        if (!argString(args, kSetPosition, QStringLiteral("position"), position, error)) {
            return error;
        }
        if (hooks_.placeOverlay) {
            hooks_.placeOverlay(position);
        }
        return Reply::success();
    });

    bridge_.addCommand(kSetSound, [this](const QJsonObject& args) {
        QString style;
        double volume = 0;
        Reply error;
        // Both decoded before anything changes: a bad volume leaves the style untouched too.
        if (!argString(args, kSetSound, QStringLiteral("style"), style, error) ||
            !argNumber(args, kSetSound, QStringLiteral("volume"), volume, error)) {
            return error;
        }
        sound_.set(soundStyleNumber(style), static_cast<float>(volume));
        if (hooks_.soundChosen) {
            hooks_.soundChosen(sound_.style());
        }
        return Reply::success();
    });

    bridge_.addCommand(kSetPrivacy, [this](const QJsonObject& args) {
        bool hidePasswords = true;
        bool pauseChord = true;
        Reply error;
        if (!argBool(args, kSetPrivacy, QStringLiteral("hidePasswords"), hidePasswords, error) ||
            !argBool(args, kSetPrivacy, QStringLiteral("pauseChord"), pauseChord, error)) {
            return error;
        }
        passwords_.setEnabled(hidePasswords);
        chordOn_.store(pauseChord, std::memory_order_relaxed);
        return Reply::success();
    });
    bridge_.addCommand(kSetDisplay, [this](const QJsonObject& args) {
        QString display;
        bool hideFullscreen = false;
        Reply error;
        if (!argString(args, kSetDisplay, QStringLiteral("display"), display, error) ||
            !argBool(args, kSetDisplay, QStringLiteral("hideFullscreen"), hideFullscreen, error)) {
            return error;
        }
        if (hooks_.chooseDisplay) {
            hooks_.chooseDisplay(display, hideFullscreen);
        }
        return Reply::success();
    });

    bridge_.addCommand(kGetDisplays, [this](const QJsonObject&) {
        return Reply::success(hooks_.listDisplays ? hooks_.listDisplays() : DisplayList{}.toJson());
    });
}

void NativeCore::pauseChange(bool p) {
    paused_.store(p, std::memory_order_relaxed);
    if (hooks_.retitlePauseItem) {
        hooks_.retitlePauseItem(p);
    }
    bridge_.emit(QStringLiteral("paused"), p);
}

void NativeCore::userPause(bool p) {
    pausedByLock_ = false;
    pauseChange(p);
}

void NativeCore::pauseChord() {
    // The forwarding thread checked the switch; it may have been turned off since.
    if (locked_ || !chordOn_.load(std::memory_order_relaxed)) {
        return;
    }
    userPause(!paused());
}

void NativeCore::sessionLocked(bool locked) {
    if (locked == locked_) {
        return;
    }
    locked_ = locked;
    if (locked && !paused()) {
        pausedByLock_ = true;
        pauseChange(true);
    } else if (!locked && pausedByLock_) {
        pausedByLock_ = false;
        pauseChange(false);
    }
}

} // namespace lumatap
