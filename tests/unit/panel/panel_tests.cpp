// The settings window's content, driven with simulated clicks and drags on the offscreen
// platform, against a bus with fake commands.
#include "panel/settingspanel.h"

#include "overlay/catalogue.h"
#include "panel/interfacefont.h"
#include "panel/options.h"
#include "panel/widgets.h"
#include "render/colour.h"
#include "settings/sharedstore.h"
#include "themes/feed.h"

#include "../themes/httpserver.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(u',').toStdString() << ']';
}

namespace lumatap::panel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct PreviewCall {
    QString sound;
    double position;
    double volume;
    friend bool operator==(const PreviewCall&, const PreviewCall&) = default;
};
void PrintTo(const PreviewCall& c, std::ostream* os) {
    *os << c.sound.toStdString() << '@' << c.position << " vol " << c.volume;
}

std::string hex(const QColor& c) {
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString();
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        bridge_.addCommand(QStringLiteral("get_paused"), [this](const QJsonObject&) {
            ++getPausedCalls_;
            return pausedReply_;
        });
        bridge_.addCommand(QStringLiteral("set_paused"), [this](const QJsonObject& args) {
            setPaused_.push_back(args.value(QStringLiteral("paused")));
            return Reply::success();
        });
        bridge_.addCommand(QStringLiteral("quit_app"), [this](const QJsonObject&) {
            ++quits_;
            return Reply::success();
        });
        bridge_.addCommand(QStringLiteral("get_displays"),
                           [this](const QJsonObject&) { return Reply::success(displays_); });
        bridge_.listen(QStringLiteral("settings"),
                       [this](const QJsonValue& v) { saves_.push_back(v.toObject()); });
    }

    SettingsPanel::Environment environment() {
        return {.bridge = bridge_,
                .store = store_,
                .preview =
                    [this](const QString& s, double p, double v) {
                        previews_.push_back({s, p, v});
                    },
                .feedAddress = QUrl(), // no feed unless a test serves one
                .askPaused = {},
                .pauseWait = 1s};
    }

    SettingsPanel& open(SettingsPanel::Environment env) {
        panel_ = std::make_unique<SettingsPanel>(std::move(env));
        panel_->resize(440, 640);
        panel_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
        panel_->start();
        settle();
        return *panel_;
    }
    SettingsPanel& open() { return open(environment()); }

    // Lets pending layout and show requests run, as the event loop would before a user acts.
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget> T* find(const QString& name) {
        T* w = panel_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const QString& name) { return find<QLabel>(name)->text(); }
    QPushButton* option(const QString& picker, const QString& value) {
        return find<QPushButton>(picker + u'-' + value);
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    // Values of the marked options of a picker, or ids of the marked theme cards.
    QStringList marked(const QString& picker) {
        QStringList out;
        for (QWidget* w : find(picker)->findChildren<QWidget*>()) {
            if (isSelected(w)) {
                out << (picker == u"themes" ? w->property("themeId").toString()
                                            : w->property("value").toString());
            }
        }
        return out;
    }
    std::vector<ThemeCard*> cards() {
        std::vector<ThemeCard*> out;
        for (QObject* o : find(QStringLiteral("themes"))->children()) {
            if (auto* c = qobject_cast<ThemeCard*>(o)) {
                out.push_back(c);
            }
        }
        std::sort(out.begin(), out.end(), [](ThemeCard* a, ThemeCard* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        return out;
    }
    QStringList cardIds() {
        QStringList out;
        for (ThemeCard* c : cards()) {
            out << c->themeId();
        }
        return out;
    }
    QStringList readOuts() { return {text("heightV"), text("glowV"), text("volumeV")}; }
    // A picker's option labels in the order shown.
    QStringList labels(const QString& picker) {
        QStringList out;
        const QLayout* grid = find(picker)->layout();
        for (int i = 0; i < grid->count(); ++i) {
            out << static_cast<QPushButton*>(grid->itemAt(i)->widget())->text();
        }
        return out;
    }
    std::optional<QString> stored() const { return store_.get(settings::SETTINGS_KEY); }
    std::string storedText() const { return stored().value_or(QString()).toStdString(); }

    // Drags a slider's handle from where it is to x, one pixel at a time.
    void drag(Slider* s, int toX) {
        QPoint at = s->handleRect().center();
        QTest::mousePress(s, Qt::LeftButton, {}, at);
        const int dir = toX < at.x() ? -1 : 1;
        while (at.x() != toX) {
            at.rx() += dir;
            QTest::mouseMove(s, at);
        }
        QTest::mouseRelease(s, Qt::LeftButton, {}, at);
    }

    QTemporaryDir dir_;
    settings::SharedStore store_{dir_.path()};
    Bridge bridge_;
    Reply pausedReply_ = Reply::success(false);
    // What get_displays answers: the primary monitor and a second one to its right.
    QJsonObject displays_ = DisplayList{{
                                            {"DP-1", "", {{0, 0, 2560, 1440}, {}, 1.25}, true},
                                            {"HDMI-1", "TV", {{2560, 0, 1920, 1080}, {}, 1}, false},
                                        },
                                        FullscreenSight::All}
                                .toJson();
    int getPausedCalls_ = 0;
    std::vector<QJsonValue> setPaused_;
    int quits_ = 0;
    std::vector<QJsonObject> saves_;
    std::vector<PreviewCall> previews_;
    std::unique_ptr<SettingsPanel> panel_;
};

QStringList builtinIds() {
    return {"spectral", "fire", "aurora", "ocean", "sakura", "matrix", "moonlight", "neon"};
}

TEST_F(PanelTest, FirstStartWithAnEmptyStore) {
    open();
    EXPECT_TRUE(panel_->started());
    EXPECT_EQ(getPausedCalls_, 1);
    EXPECT_EQ(marked("styles"), QStringList{"equalizer"});
    EXPECT_EQ(marked("position"), QStringList{"top"});
    EXPECT_EQ(marked("sounds"), QStringList{"off"});
    EXPECT_EQ(marked("themes"), QStringList{"spectral"});
    EXPECT_EQ(option("styles", "equalizer")->text(), "均衡器");
    EXPECT_EQ(readOuts(), (QStringList{"100%", "100%", "50%"}));
    EXPECT_EQ(cardIds(), builtinIds());
    EXPECT_EQ(cards().front()->findChild<QLabel*>()->text(), "光谱");

    EXPECT_EQ(marked("displays"), QStringList{""});
    EXPECT_FALSE(find<Switch>("hideFullscreen")->isChecked());

    const QString fresh = R"({"style":"equalizer","theme":"spectral","position":"top","glow":1,)"
                          R"("heightScale":1,"sound":"off","volume":0.5,"hidePasswords":true,)"
                          R"("pauseChord":true,"display":"","hideFullscreen":false})";
    EXPECT_EQ(stored(), fresh);
    ASSERT_EQ(saves_.size(), 1u) << "one save at the end of start";
    EXPECT_EQ(saves_.front(), QJsonDocument::fromJson(fresh.toUtf8()).object());
    EXPECT_EQ(text("state"), "运行中");
    EXPECT_EQ(find<QPushButton>("pause")->text(), "暂停");
    EXPECT_TRUE(previews_.empty());
}

// Before the pause state is known nothing is marked, the read-outs are empty, there are no
// theme cards and nothing is saved; pause, quit and the demonstration do nothing yet.
TEST_F(PanelTest, StartWaitsForThePauseState) {
    SettingsPanel::Answer answer;
    auto env = environment();
    env.askPaused = [&](SettingsPanel::Answer a) { answer = std::move(a); };
    env.pauseWait = 10s;
    open(std::move(env));
    ASSERT_TRUE(answer);
    std::vector<QJsonValue> keys;
    bridge_.listen(QStringLiteral("key"), [&](const QJsonValue& v) { keys.push_back(v); });

    EXPECT_FALSE(panel_->started());
    EXPECT_TRUE(marked("styles").isEmpty() && marked("position").isEmpty() &&
                marked("displays").isEmpty() && marked("sounds").isEmpty());
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(readOuts(), (QStringList{"", "", ""}));
    click(find<QPushButton>("pause"));
    click(find<QPushButton>("quit"));
    click(find<QPushButton>("test"));
    EXPECT_TRUE(setPaused_.empty());
    EXPECT_EQ(quits_, 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(saves_.empty());
    bridge_.emit(QStringLiteral("paused"), true); // not listening yet
    EXPECT_EQ(text("state"), "运行中");

    answer(true);
    EXPECT_TRUE(panel_->started());
    EXPECT_EQ(text("state"), "已暂停");
    EXPECT_EQ(find<QPushButton>("pause")->text(), "恢复");
    EXPECT_EQ(cardIds(), builtinIds());
    EXPECT_EQ(marked("styles"), QStringList{"equalizer"});
    EXPECT_EQ(saves_.size(), 1u);
    click(find<QPushButton>("pause"));
    EXPECT_THAT(setPaused_, ElementsAre(QJsonValue(false)));
}

// A failed or missing answer must not leave the window half-built: the start finishes as
// "running" (every start of the program is), at once on a failure and after the wait on
// silence. Events, and a late answer that no event overtook, still put the display right.
TEST_F(PanelTest, PauseStateFailureOrSilenceStillFinishesTheStart) {
    struct Case {
        const char* label;
        std::optional<Reply> reply; // nothing: never answers
    };
    const Case cases[] = {
        {"error reply", Reply::notFound(QStringLiteral("get_paused"))},
        {"not a boolean", Reply::success(QStringLiteral("yes"))},
        {"never answers", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        saves_.clear();
        setPaused_.clear();
        SettingsPanel::Answer late;
        auto env = environment();
        env.pauseWait = 150ms;
        if (c.reply) {
            pausedReply_ = *c.reply;
        } else {
            env.askPaused = [&](SettingsPanel::Answer a) { late = std::move(a); };
        }
        QElapsedTimer clock;
        clock.start();
        open(std::move(env));
        if (c.reply) {
            EXPECT_TRUE(panel_->started()) << "no waiting after a failure";
        } else {
            EXPECT_FALSE(panel_->started());
            EXPECT_TRUE(testhttp::spinUntil([&] { return panel_->started(); }, 5s));
            EXPECT_GE(clock.elapsed(), 150);
        }
        EXPECT_EQ(text("state"), "运行中");
        EXPECT_EQ(cardIds(), builtinIds());
        EXPECT_EQ(saves_.size(), 1u);
        click(find<QPushButton>("pause"));
        EXPECT_THAT(setPaused_, ElementsAre(QJsonValue(true)));
        if (!c.reply) {
            late(true);
            EXPECT_EQ(text("state"), "已暂停") << "a late answer is still news";
            bridge_.emit(QStringLiteral("paused"), false);
            late(true);
            EXPECT_EQ(text("state"), "运行中") << "but not after an event";
        }
    }
}

TEST_F(PanelTest, PauseDisplayChangesOnlyWithThePausedEvent) {
    open();
    auto* pause = find<QPushButton>("pause");
    click(pause);
    EXPECT_THAT(setPaused_, ElementsAre(QJsonValue(true)));
    EXPECT_EQ(text("state"), "运行中");
    EXPECT_EQ(pause->text(), "暂停");
    EXPECT_FALSE(find("dot")->property("paused").toBool());

    bridge_.emit(QStringLiteral("paused"), true);
    EXPECT_EQ(text("state"), "已暂停");
    EXPECT_EQ(pause->text(), "恢复");
    EXPECT_TRUE(find("dot")->property("paused").toBool());

    click(pause);
    EXPECT_THAT(setPaused_, ElementsAre(QJsonValue(true), QJsonValue(false)));
    // The tray resumes: the same event, the same display.
    bridge_.emit(QStringLiteral("paused"), false);
    EXPECT_EQ(text("state"), "运行中");
    EXPECT_EQ(pause->text(), "暂停");
    bridge_.emit(QStringLiteral("paused"), QStringLiteral("true")); // not a state
    EXPECT_EQ(text("state"), "运行中");
}

TEST_F(PanelTest, GlowDragFromOneToZeroSavesOncePerStep) {
    open();
    saves_.clear();
    auto* glow = find<Slider>("glow");
    ASSERT_GT(glow->width(), 200);
    drag(glow, 0);
    std::vector<double> values;
    for (const QJsonObject& s : saves_) {
        values.push_back(s.value("glow").toDouble());
    }
    std::vector<double> expected;
    for (int n = 19; n >= 0; --n) {
        expected.push_back(n / 20.0);
    }
    EXPECT_EQ(values, expected);
    EXPECT_EQ(text("glowV"), "0%");
    EXPECT_THAT(storedText(), ::testing::HasSubstr(R"("glow":0,)"));
    EXPECT_TRUE(previews_.empty());
}

TEST_F(PanelTest, SliderStepsAreStoredAsTheDecimalsTheyShow) {
    open();
    auto* height = find<Slider>("height");
    height->setFocus();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(height, Qt::Key_Left);
    }
    EXPECT_EQ(text("heightV"), "85%");
    EXPECT_THAT(storedText(), ::testing::HasSubstr(R"("heightScale":0.85,)"));
    EXPECT_TRUE(previews_.empty()) << "only the volume previews";
}

TEST_F(PanelTest, VolumePreviewsOnReleaseNotWhileDragging) {
    open();
    click(option("sounds", "bell"));
    previews_.clear();
    saves_.clear();
    auto* volume = find<Slider>("volume");
    const QRect handle = volume->handleRect();
    QPoint at = handle.center();
    QTest::mousePress(volume, Qt::LeftButton, {}, at);
    while (volume->value() > 6) { // down to 0.3
        at.rx() -= 1;
        QTest::mouseMove(volume, at);
    }
    EXPECT_TRUE(previews_.empty()) << "nothing while dragging";
    EXPECT_EQ(saves_.size(), 4u) << "0.45, 0.4, 0.35, 0.3";
    QTest::mouseRelease(volume, Qt::LeftButton, {}, at);
    EXPECT_THAT(previews_, ElementsAre(PreviewCall{"bell", 0.5, 0.3}));
    EXPECT_EQ(text("volumeV"), "30%");

    // A press on the groove jumps there; letting go previews the new value.
    previews_.clear();
    const QPoint end(volume->width() - 2, at.y());
    QTest::mouseClick(volume, Qt::LeftButton, {}, end);
    EXPECT_EQ(text("volumeV"), "100%");
    EXPECT_THAT(previews_, ElementsAre(PreviewCall{"bell", 0.5, 1.0}));

    // Keys commit at once; a press that changes nothing previews nothing.
    previews_.clear();
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Left);
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->handleRect().center());
    EXPECT_THAT(previews_, ElementsAre(PreviewCall{"bell", 0.5, 0.95}));
}

TEST_F(PanelTest, PickersAndThemeCardsSetSaveAndMark) {
    open();
    saves_.clear();
    struct Case {
        const char* picker;
        const char* value;
        const char* member;
    };
    const Case cases[] = {
        {"styles", "ripple", "style"},      {"styles", "catpaw", "style"},
        {"position", "bottom", "position"}, {"sounds", "scale", "sound"},
        {"sounds", "off", "sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const size_t before = saves_.size();
        click(option(c.picker, c.value));
        EXPECT_EQ(marked(c.picker), QStringList{c.value});
        ASSERT_EQ(saves_.size(), before + 1);
        EXPECT_EQ(saves_.back().value(c.member).toString(), c.value);
    }
    // Each sound picked is heard once, at the middle position and the current volume.
    EXPECT_THAT(previews_,
                ElementsAre(PreviewCall{"scale", 0.5, 0.5}, PreviewCall{"off", 0.5, 0.5}));

    click(cards().at(3));
    EXPECT_EQ(marked("themes"), QStringList{"ocean"});
    EXPECT_EQ(saves_.back().value("theme").toString(), "ocean");
    EXPECT_EQ(saves_.back().keys().size(), 11);
    EXPECT_EQ(QJsonDocument::fromJson(stored().value_or("").toUtf8()).object(), saves_.back());
}

// The primary monitor first, then each by name and size. A chosen monitor that goes
// stays listed, marked as not connected, and comes back as itself; the list changing
// changes nothing in the record.
TEST_F(PanelTest, MonitorPickerFollowsTheConnectedMonitors) {
    open();
    const QStringList both{"主显示器", "DP-1 · 2560×1440", "HDMI-1 · 1920×1080"};
    EXPECT_EQ(labels("displays"), both);
    EXPECT_EQ(option("displays", "HDMI-1")->toolTip(), "TV");
    click(option("displays", "HDMI-1"));
    EXPECT_EQ(marked("displays"), QStringList{"HDMI-1"});
    EXPECT_EQ(saves_.back().value("display"), "HDMI-1");
    EXPECT_EQ(QJsonDocument::fromJson(stored().value_or("").toUtf8()).object(), saves_.back());
    const std::size_t saves = saves_.size();

    QJsonObject unplugged = displays_;
    QJsonArray list = unplugged.value("displays").toArray();
    list.removeLast();
    unplugged.insert("displays", list);
    option("displays", "DP-1")->setFocus(Qt::TabFocusReason);
    bridge_.emit(QStringLiteral("displays"), unplugged);
    settle();
    EXPECT_EQ(labels("displays"),
              (QStringList{"主显示器", "DP-1 · 2560×1440", "HDMI-1（未连接）"}));
    EXPECT_EQ(marked("displays"), QStringList{"HDMI-1"});
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "displays-DP-1")
        << "the focus stays on its monitor through the rebuild";

    bridge_.emit(QStringLiteral("displays"), displays_);
    settle();
    EXPECT_EQ(labels("displays"), both);
    EXPECT_EQ(marked("displays"), QStringList{"HDMI-1"});
    EXPECT_EQ(saves_.size(), saves);

    click(option("displays", ""));
    EXPECT_EQ(marked("displays"), QStringList{""});
    EXPECT_EQ(saves_.back().value("display"), "");
}

// The switch is stored and sent like every other control; where the desktop hides other
// windows it is disabled, or limited, and says why.
TEST_F(PanelTest, FullscreenSwitchSavesAndSaysWhatTheDesktopHides) {
    struct Case {
        const char* sight;
        bool enabled;
        const char* note;
    };
    const Case cases[] = {
        {"all", true, nullptr},
        {"x11", true, "Wayland 会话中只能识别通过 XWayland 运行的程序的全屏窗口。"},
        {"none", false, "这个桌面不让 Lumatap 看到其他程序的窗口，无法判断是否全屏。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sight);
        displays_.insert("fullscreen", c.sight);
        ASSERT_TRUE(store_.set(settings::SETTINGS_KEY, QStringLiteral("{}")));
        saves_.clear();
        open();
        auto* toggle = find<Switch>("hideFullscreen");
        auto* note = find<QLabel>("fullscreenNote");
        EXPECT_EQ(toggle->isEnabled(), c.enabled);
        EXPECT_EQ(note->isVisible(), c.note != nullptr);
        if (c.note != nullptr) {
            EXPECT_EQ(note->text(), QString::fromUtf8(c.note));
        }
        click(toggle);
        EXPECT_EQ(toggle->isChecked(), c.enabled);
        EXPECT_EQ(saves_.size(), c.enabled ? 2u : 1u);
        EXPECT_EQ(saves_.back().value("hideFullscreen"), c.enabled);
    }
    // From the keyboard, and back from the store at the next start.
    auto* toggle = find<Switch>("hideFullscreen");
    displays_.insert("fullscreen", "all");
    bridge_.emit(QStringLiteral("displays"), displays_);
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(saves_.back().value("hideFullscreen"), true);
    open();
    EXPECT_TRUE(find<Switch>("hideFullscreen")->isChecked());
}

TEST_F(PanelTest, StoredValuesOutsideTheOptionsLeaveThemUnmarkedAndAreCarried) {
    ASSERT_TRUE(store_.set(settings::SETTINGS_KEY,
                           R"({"style":"bogus","theme":"gone","heightScale":0.33,)"
                           R"("volume":7,"kbLeft":0.2,"kbWidth":0.7})"));
    open();
    EXPECT_TRUE(marked("styles").isEmpty());
    EXPECT_TRUE(marked("themes").isEmpty());
    EXPECT_EQ(marked("sounds"), QStringList{"off"});
    EXPECT_EQ(readOuts(), (QStringList{"33%", "100%", "700%"}));
    EXPECT_EQ(find<Slider>("volume")->value(), 20) << "the handle stops at the end";
    EXPECT_EQ(stored(), R"({"style":"bogus","theme":"gone","position":"top","glow":1,)"
                        R"("heightScale":0.33,"sound":"off","volume":7,"hidePasswords":true,)"
                        R"("pauseChord":true,"display":"","hideFullscreen":false,"kbLeft":0.2,)"
                        R"("kbWidth":0.7})");
}

// The privacy card: both switches on by default, each shown as stored, flipped by a
// click or from the keyboard, and every flip saved once.
TEST_F(PanelTest, PrivacySwitchesShowSetAndSave) {
    ASSERT_TRUE(store_.set(settings::SETTINGS_KEY, R"({"pauseChord":false})"));
    open();
    panel_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    auto* hide = find<Switch>("hidePasswords");
    auto* chord = find<Switch>("pauseChord");
    EXPECT_EQ(hide->text(), "输入密码时隐藏");
    EXPECT_EQ(chord->text(), "同时按下两个 Shift 键暂停/恢复");
    EXPECT_TRUE(hide->isChecked()) << "on when the record does not say";
    EXPECT_FALSE(chord->isChecked());
    EXPECT_FALSE(text("learns").isEmpty());

    struct Case {
        Switch* control;
        std::optional<Qt::Key> key; // none: a click
        const char* member;
        bool now;
    };
    const Case cases[] = {
        {hide, std::nullopt, "hidePasswords", false},
        {chord, std::nullopt, "pauseChord", true},
        {hide, Qt::Key_Space, "hidePasswords", true},
        {chord, Qt::Key_Return, "pauseChord", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const size_t before = saves_.size();
        if (c.key) {
            c.control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(c.control, *c.key);
        } else {
            click(c.control);
        }
        ASSERT_EQ(saves_.size(), before + 1) << "one flip, one save";
        EXPECT_EQ(saves_.back().value(c.member), QJsonValue(c.now));
        EXPECT_EQ(c.control->isChecked(), c.now);
    }
    EXPECT_EQ(QJsonDocument::fromJson(stored().value_or("").toUtf8()).object(), saves_.back());

    // What a user sees: the track in the accent colour while on, grey while off, beside
    // the knob (right while on, left while off).
    settle();
    const auto track = [](Switch* s) {
        const QRect r = s->switchRect();
        const int x = s->isChecked() ? r.left() + 4 : r.right() - 4;
        return hex(s->grab().toImage().pixelColor(x, r.center().y()));
    };
    EXPECT_EQ(track(hide), "#6aa8ff");
    EXPECT_EQ(track(chord), "#3b3f4e");
}

// The look reaches the screen: the dark page, the status dot's two colours, the accent
// border of a marked option, the CJK font, and a page that scrolls, also over a slider.
TEST_F(PanelTest, LookAndScrolling) {
    open();
    const auto pixel = [&](QWidget* w, QPoint p) {
        return hex(panel_->grab().toImage().pixelColor(w->mapTo(panel_.get(), p)));
    };
    EXPECT_EQ(pixel(panel_.get(), {3, 3}), "#16171d");
    QWidget* dot = find("dot");
    EXPECT_EQ(pixel(dot, {4, 4}), "#3ddc84");
    bridge_.emit(QStringLiteral("paused"), true);
    EXPECT_EQ(pixel(dot, {4, 4}), "#8b90a0");
    QWidget* top = option("position", "top");
    QWidget* bottom = option("position", "bottom");
    const QPoint edge(1, top->height() / 2);
    EXPECT_EQ(pixel(top, edge), "#6aa8ff");
    EXPECT_EQ(pixel(bottom, edge), "#14151a");
    EXPECT_TRUE(find<QLabel>("sub")->font().families().contains("Noto Sans CJK SC"));

    QScrollBar* bar = panel_->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than the window";
    auto* glow = find<Slider>("glow");
    const int before = glow->value();
    const QPointF at = glow->rect().center();
    QWheelEvent wheel(at, glow->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(glow, &wheel);
    EXPECT_EQ(glow->value(), before);
    EXPECT_FALSE(wheel.isAccepted()) << "left to the page, which scrolls";
}

// The notice sits above the status card while it is set, in the amber of a warning, with
// its command copyable; it can come before the start and go again.
TEST_F(PanelTest, NoticeShowsWhatItIsGivenAndCopiesItsCommand) {
    panel_ = std::make_unique<SettingsPanel>(environment());
    panel_->setNotice(SettingsPanel::Notice{.title = QStringLiteral("标题"),
                                            .text = QStringLiteral("说明"),
                                            .command = QStringLiteral("do --this")});
    panel_->resize(440, 640);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    panel_->start();
    settle();

    QWidget* notice = find("notice");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(text("noticeTitle"), "标题");
    EXPECT_EQ(text("noticeText"), "说明");
    EXPECT_EQ(text("noticeCommand"), "do --this");
    EXPECT_LT(notice->mapTo(panel_.get(), QPoint()).y(),
              find("status")->mapTo(panel_.get(), QPoint()).y());
    EXPECT_EQ(hex(panel_->grab().toImage().pixelColor(
                  notice->mapTo(panel_.get(), QPoint(notice->width() / 2, 3)))),
              "#2a2316");

    auto* copy = find<QPushButton>("noticeCopy");
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "do --this");
    EXPECT_EQ(copy->text(), "已复制");
    EXPECT_TRUE(QTest::qWaitFor([&] { return copy->text() == u"复制"; }, 3000));

    // From the keyboard: it comes right before the pause button.
    QGuiApplication::clipboard()->clear();
    panel_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    find("pause")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), copy);
    QTest::keyClick(copy, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "do --this");

    const int statusBefore = find("status")->mapTo(panel_.get(), QPoint()).y();
    panel_->setNotice(std::nullopt);
    settle();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_LT(find("status")->mapTo(panel_.get(), QPoint()).y(), statusBefore)
        << "the page closes up";
}

TEST_F(PanelTest, EveryTextIsInTheInterfaceFont) {
    ASSERT_TRUE(registerInterfaceFont());
    EXPECT_EQ(missingFromInterfaceFont(u"均衡器 龘"), QStringLiteral("龘"));
    open();
    bridge_.emit(QStringLiteral("paused"), true); // the paused texts too
    QString shown;
    for (const QLabel* label : panel_->findChildren<QLabel*>()) {
        shown += label->text();
    }
    for (const QAbstractButton* button : panel_->findChildren<QAbstractButton*>()) {
        shown += button->text();
    }
    // A character outside the cut would pull a whole system face in for itself.
    EXPECT_EQ(missingFromInterfaceFont(shown), QString());
    for (const char* name : {"sub", "heading"}) {
        EXPECT_EQ(QFontInfo(find<QLabel>(QString::fromLatin1(name))->font()).family(),
                  QString(INTERFACE_FONT_FAMILY))
            << name;
    }
}

// The cut draws as the full font does; a character outside it (a feed theme's name, a text
// shown from elsewhere) still draws, from the style sheet's next family.
TEST(InterfaceFont, DrawsAsTheFullFontAndFallsBackOutsideTheCut) {
    ASSERT_TRUE(registerInterfaceFont());
    const auto draw = [](const QString& text, const QStringList& families) {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QFont font;
        font.setFamilies(families);
        font.setPixelSize(20);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    };
    const QString full = QStringLiteral("Noto Sans CJK SC");
    QImage blank(200, 40, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    for (const QString& text :
         {QStringLiteral("均衡器 Lumatap"), QStringLiteral("龘靐齉"), QStringLiteral("暂停 龘")}) {
        const QImage reference = draw(text, {full});
        EXPECT_NE(reference, blank) << text.toStdString();
        EXPECT_EQ(draw(text, {QString(INTERFACE_FONT_FAMILY), full}), reference)
            << text.toStdString();
    }
}

TEST_F(PanelTest, QuitSendsQuitApp) {
    open();
    click(find<QPushButton>("quit"));
    EXPECT_EQ(quits_, 1);
}

// 19 key events 55 ms apart straight onto the bus, also while paused, without a sound.
TEST_F(PanelTest, DemonstrationSendsItsKeysFiftyFiveMillisecondsApart) {
    open();
    bridge_.emit(QStringLiteral("paused"), true);
    std::vector<int> codes;
    std::vector<qint64> at;
    QElapsedTimer clock;
    bridge_.listen(QStringLiteral("key"), [&](const QJsonValue& v) {
        codes.push_back(v.toInt());
        at.push_back(clock.elapsed());
    });
    const int commandsBefore = getPausedCalls_ + quits_ + static_cast<int>(setPaused_.size());
    clock.start();
    click(find<QPushButton>("test"));
    EXPECT_EQ(codes.size(), 1u) << "the first key goes at once";
    ASSERT_TRUE(testhttp::spinUntil([&] { return codes.size() == DEMO_KEYS.size(); }, 5s));
    testhttp::spinFor(150ms);
    EXPECT_EQ(codes, std::vector<int>(DEMO_KEYS.begin(), DEMO_KEYS.end()));
    for (size_t i = 1; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        EXPECT_GE(gap, 50) << i;
        EXPECT_LE(gap, 300) << i;
    }
    EXPECT_TRUE(previews_.empty());
    EXPECT_EQ(getPausedCalls_ + quits_ + static_cast<int>(setPaused_.size()), commandsBefore);
}

// A new list from the feed adds its cards after the eight built-ins and keeps the mark by id.
TEST_F(PanelTest, NewFeedListAddsCardsAfterTheBuiltinsKeepingTheSelection) {
    testhttp::Server server;
    ASSERT_TRUE(server.listening());
    const auto theme = [](const char* id, const char* name) {
        return QJsonObject{{"id", id},       {"name", name}, {"hueBase", 20},
                           {"hueSpan", -40}, {"sat", 0.7},   {"glow", 1.2}};
    };
    server.serve({200, QJsonDocument(QJsonObject{{"version", 2},
                                                 {"themes", QJsonArray{theme("dusk", "黄昏"),
                                                                       theme("mint", "薄荷")}}})
                           .toJson()});
    ASSERT_TRUE(store_.set(settings::SETTINGS_KEY, R"({"theme":"dusk"})"));
    auto env = environment();
    env.feedAddress = server.url();
    open(std::move(env));
    EXPECT_EQ(cardIds(), builtinIds());
    EXPECT_TRUE(marked("themes").isEmpty()) << "dusk is not known yet";

    ASSERT_TRUE(testhttp::spinUntil([&] { return cards().size() == 10; }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(cardIds(), (builtinIds() + QStringList{"dusk", "mint"}));
    EXPECT_EQ(marked("themes"), QStringList{"dusk"});
    EXPECT_EQ(cards().back()->findChild<QLabel*>()->text(), "薄荷");

    // Choosing a built-in and rebuilding again keeps that one marked.
    click(cards().at(1));
    panel_->themes().rebuild(QJsonArray{theme("mint", "薄荷")});
    EXPECT_EQ(cardIds(), (builtinIds() + QStringList{"mint"}));
    EXPECT_EQ(marked("themes"), QStringList{"fire"});
}

// The style picker names the nine styles in their order; only 劲舞律动 wears the HOT badge.
TEST_F(PanelTest, TheStylePickerNamesEveryStyleAndMarksOneHot) {
    open();
    QStringList labels;
    QPushButton* groove = nullptr;
    for (QPushButton* b : find("styles")->findChildren<QPushButton*>()) {
        labels << b->text();
        if (b->text() == u"劲舞律动") {
            groove = b;
        }
    }
    EXPECT_EQ(labels, (QStringList{"均衡器", "波纹", "流光", "劲舞律动", "星雨", "花开四季",
                                   "小树苗", "深海", "猫爪"}));
    const auto badges = panel_->findChildren<QWidget*>(QStringLiteral("hot"));
    ASSERT_EQ(badges.size(), 1);
    ASSERT_NE(groove, nullptr);
    QWidget* host = badges.front()->parentWidget();
    EXPECT_TRUE(badges.front()->geometry().intersects(
        QRect(groove->mapTo(host, QPoint(0, 0)), groove->size())));
}

// Keyboard use, as on a page: Tab walks every control in reading order and Shift+Tab back.
TEST_F(PanelTest, TabVisitsEveryControlInReadingOrder) {
    open();
    panel_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    QStringList expected{"pause"};
    for (const overlay::StyleEntry& style : overlay::builtinStyles()) {
        expected << u"styles-" + style.id;
    }
    for (const Option& o : POSITIONS) {
        expected << u"position-" + QLatin1StringView(o.value);
    }
    expected << "displays-"
             << "displays-DP-1"
             << "displays-HDMI-1"
             << "hideFullscreen";
    for (const QString& id : builtinIds()) {
        expected << u"theme-" + id;
    }
    expected << "height"
             << "glow";
    for (const Option& o : SOUNDS) {
        expected << u"sounds-" + QLatin1StringView(o.value);
    }
    expected << "volume"
             << "hidePasswords"
             << "pauseChord"
             << "test"
             << "quit";

    const auto walk = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QStringList seen{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            seen << QApplication::focusWidget()->objectName();
        }
        return seen;
    };
    find("pause")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(walk(Qt::Key_Tab, Qt::NoModifier), expected);
    QStringList backwards = expected;
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(walk(Qt::Key_Backtab, Qt::ShiftModifier), backwards);

    // New cards from the feed join the walk in their place, and a focused card keeps the
    // focus through the rebuild.
    cards().at(2)->setFocus(Qt::TabFocusReason);
    panel_->themes().rebuild(QJsonArray{QJsonObject{{"id", "dusk"},
                                                    {"name", "黄昏"},
                                                    {"hueBase", 20},
                                                    {"hueSpan", -40},
                                                    {"sat", 0.7},
                                                    {"glow", 1.2}}});
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "theme-aurora");
    find("theme-neon")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "theme-dusk");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "height");
}

// Space, Enter and Return choose the focused option or card as a click does.
TEST_F(PanelTest, SpaceOrEnterChoosesTheFocusedOptionOrCard) {
    open();
    panel_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    saves_.clear();
    struct Case {
        const char* control;
        Qt::Key key;
        const char* member;
        const char* value;
    };
    const Case cases[] = {
        {"styles-ripple", Qt::Key_Space, "style", "ripple"},
        {"position-bottom", Qt::Key_Return, "position", "bottom"},
        {"sounds-bell", Qt::Key_Enter, "sound", "bell"},
        {"theme-ocean", Qt::Key_Space, "theme", "ocean"},
        {"theme-fire", Qt::Key_Return, "theme", "fire"},
        {"theme-neon", Qt::Key_Enter, "theme", "neon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = find(c.control);
        control->setFocus(Qt::TabFocusReason);
        const size_t before = saves_.size();
        QTest::keyClick(control, c.key);
        ASSERT_EQ(saves_.size(), before + 1) << "one choice, one save";
        EXPECT_EQ(saves_.back().value(c.member).toString(), c.value);
        EXPECT_TRUE(isSelected(control));
    }
    EXPECT_THAT(previews_, ElementsAre(PreviewCall{"bell", 0.5, 0.5}));
    // Enter on a button does what a click does.
    find("quit")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(find("quit"), Qt::Key_Return);
    EXPECT_EQ(quits_, 1);
}

// The focus is marked when it came from the keyboard, in the page's light text colour so it
// stands apart from the blue of a chosen option, and not after a click.
TEST_F(PanelTest, FocusMarkShowsForTheKeyboardOnly) {
    open();
    panel_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    const auto lightAt = [&](QWidget* w, QPoint p) {
        settle();
        const QColor c = w->grab().toImage().pixelColor(p);
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    };
    QWidget* top = option("position", "top"); // chosen: blue border
    QWidget* bottom = option("position", "bottom");
    const QPoint ring(2, top->height() / 2); // just inside the 2 px border
    struct Case {
        QWidget* control;
        QPoint at;
    };
    const Case cases[] = {
        {top, ring},
        {bottom, ring},
        {find("pause"), QPoint(2, find("pause")->height() / 2)},
        {cards().at(1), QPoint(2, cards().at(1)->height() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_FALSE(lightAt(c.control, c.at));
        c.control->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(c.control->property("focusMark").toBool());
        EXPECT_TRUE(lightAt(c.control, c.at)) << "marked";
        c.control->clearFocus();
        EXPECT_FALSE(lightAt(c.control, c.at)) << "gone with the focus";
    }
    EXPECT_EQ(hex(top->grab().toImage().pixelColor(1, top->height() / 2)), "#6aa8ff")
        << "the chosen mark stays beside the ring";

    // The slider's handle gets a light rim.
    auto* glow = find<Slider>("glow");
    const QPoint rim = glow->handleRect().center() - QPoint(glow->handleRect().width() / 2 - 1, 0);
    EXPECT_FALSE(lightAt(glow, rim));
    glow->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(lightAt(glow, rim));

    // A click focuses without a mark, as a page does.
    click(bottom);
    EXPECT_TRUE(bottom->hasFocus());
    EXPECT_FALSE(bottom->property("focusMark").toBool());
    EXPECT_FALSE(lightAt(bottom, ring));
}

// The two hint lines sit 1.6 × 11 px = 17.6 px apart.
TEST_F(PanelTest, HintLinesAreSeventeenPointSixApart) {
    open();
    auto* hint = find<QLabel>("hint");
    const QImage img = hint->grab().toImage();
    const QColor page = img.pixelColor(img.width() - 1, img.height() - 1);
    std::vector<int> lineTops;
    bool inLine = false;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x) {
            ink = img.pixelColor(x, y) != page;
        }
        if (ink && !inLine) {
            lineTops.push_back(y);
        }
        inLine = ink;
    }
    ASSERT_EQ(lineTops.size(), 2u) << "two lines, neither wrapped";
    EXPECT_NEAR(lineTops[1] - lineTops[0], 17.6, 1.0);
}

// The preview is the theme's seven bars: x = 6 + 16 i, 11 wide, 52 h tall from the bottom.
TEST(ThemePreview, BarsFollowTheThemeHues) {
    const themes::Theme ocean = themes::BUILTIN[3];
    const QImage img = drawThemePreview(ocean);
    ASSERT_EQ(img.size(), QSize(120, 56));
    EXPECT_EQ(img.pixelColor(2, 50).alpha(), 0) << "transparent between bars";
    EXPECT_EQ(hex(img.pixelColor(6 + 16 * 3 + 5, 56 - 52 * 0.88 + 1)),
              hex(render::hsb(ocean.hue(0.5), 0.82, 1)));
    EXPECT_EQ(img.pixelColor(6 + 16 * 3 + 5, 56 - 52 * 0.88 - 2).alpha(), 0)
        << "bar 3 is 0.88 tall";
    EXPECT_EQ(hex(img.pixelColor(6 + 16 * 6 + 1, 54)), hex(render::hsb(ocean.hue(1), 0.82, 1)));
}

} // namespace
} // namespace lumatap::panel
