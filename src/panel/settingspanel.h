#pragma once

#include "core/bridge.h"
#include "core/monitors.h"
#include "settings/settings.h"
#include "themes/registry.h"
#include "themes/themefeed.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QGridLayout;
class QVBoxLayout;

namespace lumatap::settings {
class SharedStore;
}

namespace lumatap::panel {

class KeyboardFocus;
class Slider;
class Switch;
class ThemeCard;

// The content of the settings window: one scrolling column of cards through which the
// user edits the settings record, pauses and resumes, runs the demonstration and quits.
// Every change is stored and broadcast as `settings` at once. Widgets carry the object
// names the look refers to (`styles`, `themes`, `height`, `pause`, ...). Tab visits every
// control in reading order: pause, the styles, the positions, the monitors, the
// fullscreen switch, the theme cards, height, glow, the sounds, volume, the two privacy
// switches, the demonstration and quit.
//
// The monitors to choose from come from `get_displays` at the start and from every
// `displays` event after it: "主显示器" (the primary monitor) first, then each by name and
// size, and a stored choice that is not connected now as such. The fullscreen switch is
// disabled, with the reason below it, where the desktop hides other windows.
//
// Start order: the record is read, the pickers and sliders are built, the cached themes
// are loaded, then the pause state is asked for. Only when it is known does the panel
// attach the pause, quit and demonstration buttons, listen to `paused`, build the theme
// cards, save the record once and refresh the theme feed once.
//
// When `get_paused` fails, or has not answered within `pauseWait`, the start goes on as
// if it had answered "running" — the state every start of the program begins in — so the
// window never stays half-built. A `paused` event puts the display right; so does a late
// answer, unless a `paused` event came first.
//
// A notice at the top of the page tells the user of a problem they can put right
// themselves; the panel shows whatever text it is given, knowing nothing of its cause.
class SettingsPanel : public QScrollArea {
    Q_OBJECT
public:
    // Plays a sound once at a position (0..1) and a volume (the preview player).
    using Preview = std::function<void(const QString& sound, double position, double volume)>;
    // Asks for the pause state: `answer` is called with it, with nothing when the
    // question failed, or never. The default asks `get_paused` on the bridge.
    using Answer = std::function<void(std::optional<bool> paused)>;
    using AskPaused = std::function<void(Answer answer)>;

    struct Environment {
        Bridge& bridge;
        settings::SharedStore& store;
        Preview preview = {};
        QUrl feedAddress = themes::feedUrl();
        AskPaused askPaused = {};
        std::chrono::milliseconds pauseWait = std::chrono::seconds(1);
    };

    // What is wrong and why, and a command that puts it right (shown selectable, with a
    // button that copies it).
    struct Notice {
        QString title;
        QString text;
        QString command;
    };

    explicit SettingsPanel(Environment env, QWidget* parent = nullptr);
    ~SettingsPanel() override;

    // Runs the start order once.
    void start();

    // True once the pause state is known (or given up on) and the start has finished.
    bool started() const { return started_; }
    const settings::Settings& record() const { return record_; }
    // The monitors last heard of.
    const DisplayList& displays() const { return displays_; }
    // The last known pause state.
    bool paused() const { return paused_; }
    themes::ThemeRegistry& themes() { return registry_; }
    themes::ThemeFeed& feed() { return feed_; }

    // Emits the demonstration's key events, one every DEMO_GAP.
    void runDemonstration();

    // Shows the notice, or hides it for nothing. Any time, before or after start().
    void setNotice(const std::optional<Notice>& notice);

private:
    void buildPage();
    QWidget* makeCard(QVBoxLayout*& layout);
    QWidget* makePicker(const QString& name, int columns, bool dense);
    QPushButton* addOption(QWidget* picker, const QString& value, const QString& label);
    Slider* makeSliderRow(QVBoxLayout* card, const QString& name, int min, int max,
                          QLabel*& readOut);

    void orderFocusChain();
    void continueStart(std::optional<bool> paused);
    void showPaused(bool paused);
    void renderThemes();
    void renderDisplays();
    void refreshDisplay();
    void save();
    // A picker option: the member takes its value; a sound is then heard once.
    void pick(QString settings::Settings::*member, const QString& value);

    Environment env_;
    settings::Settings record_;
    themes::ThemeRegistry registry_;
    themes::ThemeFeed feed_;
    std::optional<themes::ThemeRegistry::ListenerId> themesListener_;
    std::vector<Bridge::ListenerId> busListeners_;

    KeyboardFocus* keyboard_ = nullptr;
    QWidget* page_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeTitle_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QLabel* noticeCommand_ = nullptr;
    QPushButton* noticeCopy_ = nullptr;
    QTimer noticeCopied_;
    QWidget* styles_ = nullptr;
    QWidget* position_ = nullptr;
    QWidget* displayPicker_ = nullptr;
    Switch* hideFullscreen_ = nullptr;
    QLabel* fullscreenNote_ = nullptr;
    DisplayList displays_;
    QWidget* sounds_ = nullptr;
    QWidget* themesGrid_ = nullptr;
    std::vector<ThemeCard*> cards_;
    Slider* height_ = nullptr;
    Slider* glow_ = nullptr;
    Slider* volume_ = nullptr;
    QLabel* heightV_ = nullptr;
    QLabel* glowV_ = nullptr;
    QLabel* volumeV_ = nullptr;
    Switch* hidePasswords_ = nullptr;
    Switch* pauseChord_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* quit_ = nullptr;

    QTimer pauseWait_;
    bool starting_ = false;
    bool started_ = false;
    bool paused_ = false;
    bool pausedEventSeen_ = false;
};

} // namespace lumatap::panel
