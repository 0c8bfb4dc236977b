#pragma once

#include "core/bridge.h"
#include "core/soundstate.h"

#include <QString>

#include <atomic>
#include <functional>

namespace lumatap {

// What the commands need from the windows and the shell; every hook may be empty.
struct ShellHooks {
    std::function<void(const QString& position)> placeOverlay;
    std::function<void(bool paused)> retitlePauseItem;
    std::function<void()> exitApplication;
    // After set_sound has stored a choice: its style number (0 for off).
    std::function<void(int style)> soundChosen;
};

// Process-wide native state (pause flag, sound choice) and the five commands the
// views send over the bridge.
class NativeCore {
public:
    NativeCore(Bridge& bridge, ShellHooks hooks);

    // Registers get_paused, set_paused, quit_app, set_position and set_sound.
    void registerCommands();

    // Sets the flag, retitles the tray item, broadcasts `paused` — in that order,
    // also when the state does not change.
    void pauseChange(bool paused);

    bool paused() const { return paused_.load(std::memory_order_relaxed); }
    const std::atomic<bool>& pauseFlag() const { return paused_; }

    SoundState& sound() { return sound_; }
    const SoundState& sound() const { return sound_; }

    void setHooks(ShellHooks hooks) { hooks_ = std::move(hooks); }
    ShellHooks& hooks() { return hooks_; }

private:
    Bridge& bridge_;
    ShellHooks hooks_;
    std::atomic<bool> paused_{false};
    SoundState sound_;
};

} // namespace lumatap
