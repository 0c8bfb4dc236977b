#pragma once

#include "core/bridge.h"
#include "core/passwordguard.h"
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
    // set_display: the band's monitor by name ("" for the primary one) and whether the
    // band hides while a fullscreen window covers that monitor.
    std::function<void(const QString& display, bool hideFullscreen)> chooseDisplay;
    // The reply of get_displays (DisplayList's form); none: no monitor is known.
    std::function<QJsonObject()> listDisplays;
};

// Process-wide native state (pause flag, sound choice, privacy guard) and the commands
// the views send over the bridge (the monitor choice's among them).
//
// A locked session pauses through the pause change itself, so the tray, the `paused`
// event and the panel all tell the truth while it lasts; the core remembers whether the
// lock did it. The unlock resumes only then: a pause the user chose before the lock, or
// any pause or resume chosen during it, stands.
class NativeCore {
public:
    NativeCore(Bridge& bridge, ShellHooks hooks);

    // Registers get_paused, set_paused, quit_app, set_position, set_sound and set_privacy,
    // then set_display and get_displays.
    void registerCommands();

    // Sets the flag, retitles the tray item, broadcasts `paused` — in that order,
    // also when the state does not change.
    void pauseChange(bool paused);

    // The user's pause or resume (panel, tray, pause chord): the pause change, after which
    // an unlock no longer resumes on its own.
    void userPause(bool paused);
    // The pause chord, on the main thread: toggles the pause, except while the session is
    // locked (whatever is typed then belongs to the lock screen).
    void pauseChord();
    // The session's lock state as the desktop reports it; repeats change nothing.
    void sessionLocked(bool locked);

    bool paused() const { return paused_.load(std::memory_order_relaxed); }
    const std::atomic<bool>& pauseFlag() const { return paused_; }
    bool locked() const { return locked_; }

    SoundState& sound() { return sound_; }
    const SoundState& sound() const { return sound_; }

    // Both switches of `set_privacy`, on until it says otherwise.
    PasswordGuard& passwords() { return passwords_; }
    const PasswordGuard& passwords() const { return passwords_; }
    const std::atomic<bool>& chordSwitch() const { return chordOn_; }

    void setHooks(ShellHooks hooks) { hooks_ = std::move(hooks); }
    ShellHooks& hooks() { return hooks_; }

private:
    Bridge& bridge_;
    ShellHooks hooks_;
    std::atomic<bool> paused_{false};
    SoundState sound_;
    PasswordGuard passwords_;
    std::atomic<bool> chordOn_{true};
    // Main thread only.
    bool locked_ = false;
    bool pausedByLock_ = false;
};

} // namespace lumatap
