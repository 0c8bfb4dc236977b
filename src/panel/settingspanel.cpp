#include "panel/settingspanel.h"

#include "overlay/catalogue.h"
#include "panel/options.h"
#include "panel/widgets.h"
#include "settings/sharedstore.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace lumatap::panel {

namespace {

const QString kPaused = QStringLiteral("paused");
const QString kDisplays = QStringLiteral("displays");

// Vertical gaps of the page, in logical pixels.
constexpr int kPagePadding = 22;
constexpr int kBelowHeading = 2;
constexpr int kBelowSubtitle = 18;
constexpr int kBetweenCards = 14;
constexpr int kBelowLabel = 8;
constexpr int kAboveSecondLabel = 14; // "显示位置", "音量"
constexpr int kAboveGlowLabel = 12;
constexpr int kRowGap = 12;
constexpr int kAboveHint = 14;
constexpr int kNoticeGap = 8;
constexpr int kBelowSwitchLabel = 4; // the switch rows carry room of their own
constexpr int kAboveLearns = 6;

// How long the copy button says it has copied.
constexpr std::chrono::milliseconds kCopiedShown{1500};
const QString kCopy = QStringLiteral("复制");
const QString kCopied = QStringLiteral("已复制");

QString loadStyleSheet() {
    QFile file(QStringLiteral(":/panel/panel.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QLabel* makeLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("class", QStringLiteral("label"));
    return label;
}

// Corner radii of the controls, as the style sheet draws them.
constexpr qreal kButtonRadius = 9;
constexpr qreal kOptionRadius = 8;
constexpr qreal kCardRadius = 10;

// What the fullscreen switch can do where the band does not see every window.
const QString kFullscreenUnseen =
    QStringLiteral("这个桌面不让 Lumatap 看到其他程序的窗口，无法判断是否全屏。");
const QString kFullscreenX11Only =
    QStringLiteral("Wayland 会话中只能识别通过 XWayland 运行的程序的全屏窗口。");

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("class", QStringLiteral("btn"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

int toSteps(double value, SliderRange range) {
    const double lo = static_cast<double>(range.min) / SLIDER_STEPS_PER_UNIT;
    const double hi = static_cast<double>(range.max) / SLIDER_STEPS_PER_UNIT;
    return static_cast<int>(std::lround(std::clamp(value, lo, hi) * SLIDER_STEPS_PER_UNIT));
}

double fromSteps(int steps) {
    return steps / static_cast<double>(SLIDER_STEPS_PER_UNIT);
}

} // namespace

SettingsPanel::SettingsPanel(Environment env, QWidget* parent)
    : QScrollArea(parent)
    , env_(std::move(env))
    , record_(settings::Settings::defaults(settings::DefaultSet::Panel))
    , feed_(registry_, env_.store, env_.feedAddress) {
    setObjectName(QStringLiteral("panel"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(loadStyleSheet());
    keyboard_ = new KeyboardFocus(this);
    pauseWait_.setSingleShot(true);
    connect(&pauseWait_, &QTimer::timeout, this, [this] { continueStart(std::nullopt); });
    noticeCopied_.setSingleShot(true);
    buildPage();
}

SettingsPanel::~SettingsPanel() {
    for (const Bridge::ListenerId id : busListeners_) {
        env_.bridge.unlisten(id);
    }
    if (themesListener_) {
        registry_.removeThemesListener(*themesListener_);
    }
}

// --- The page -------------------------------------------------------------------------

QWidget* SettingsPanel::makeCard(QVBoxLayout*& layout) {
    auto* card = new QFrame(page_);
    card->setProperty("class", QStringLiteral("card"));
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(0);
    return card;
}

QWidget* SettingsPanel::makePicker(const QString& name, int columns, bool dense) {
    auto* picker = new QWidget(page_);
    picker->setObjectName(name);
    picker->setProperty("dense", dense);
    auto* grid = new QGridLayout(picker);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
    }
    picker->setProperty("columns", columns);
    return picker;
}

QPushButton* SettingsPanel::addOption(QWidget* picker, const QString& value, const QString& label) {
    auto* grid = static_cast<QGridLayout*>(picker->layout());
    const int columns = picker->property("columns").toInt();
    const int index = grid->count();
    auto* option = new QPushButton(label, picker);
    option->setObjectName(picker->objectName() + u'-' + value);
    option->setProperty("class", QStringLiteral("opt"));
    option->setProperty("dense", picker->property("dense"));
    option->setProperty("value", value);
    option->setProperty("selected", false);
    keyboard_->attach(option, kOptionRadius);
    option->setCursor(Qt::PointingHandCursor);
    option->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    grid->addWidget(option, index / columns, index % columns);
    option->show(); // the page may be on screen already
    return option;
}

Slider* SettingsPanel::makeSliderRow(QVBoxLayout* card, const QString& name, int min, int max,
                                     QLabel*& readOut) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kRowGap);
    auto* slider = new Slider(min, max, page_);
    slider->setObjectName(name);
    keyboard_->attach(slider, std::nullopt);
    readOut = new QLabel(page_);
    readOut->setObjectName(name + u'V');
    readOut->setProperty("class", QStringLiteral("val"));
    readOut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    readOut->setFixedWidth(40);
    row->addWidget(slider, 1);
    row->addWidget(readOut);
    card->addLayout(row);
    return slider;
}

void SettingsPanel::buildPage() {
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("page"));
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    column->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("Lumatap"), page_);
    heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(heading);
    column->addSpacing(kBelowHeading);
    auto* sub = new QLabel(QStringLiteral("打字，就是演奏"), page_);
    sub->setObjectName(QStringLiteral("sub"));
    column->addWidget(sub);
    column->addSpacing(kBelowSubtitle);

    // The notice, hidden until there is something to tell; its gap to the next card goes
    // with it.
    {
        notice_ = new QWidget(page_);
        notice_->setObjectName(QStringLiteral("noticeBox"));
        auto* box = new QVBoxLayout(notice_);
        box->setContentsMargins(0, 0, 0, kBetweenCards);
        auto* card = new QFrame(notice_);
        card->setObjectName(QStringLiteral("notice"));
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(kNoticeGap);
        noticeTitle_ = new QLabel(card);
        noticeTitle_->setObjectName(QStringLiteral("noticeTitle"));
        noticeText_ = new QLabel(card);
        noticeText_->setObjectName(QStringLiteral("noticeText"));
        noticeText_->setWordWrap(true);
        auto* row = new QHBoxLayout;
        row->setSpacing(kNoticeGap);
        noticeCommand_ = new QLabel(card);
        noticeCommand_->setObjectName(QStringLiteral("noticeCommand"));
        noticeCommand_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        noticeCommand_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        noticeCopy_ = makeButton(QStringLiteral("noticeCopy"), kCopy, card);
        keyboard_->attach(noticeCopy_, kButtonRadius);
        row->addWidget(noticeCommand_, 1);
        row->addWidget(noticeCopy_);
        layout->addWidget(noticeTitle_);
        layout->addWidget(noticeText_);
        layout->addLayout(row);
        box->addWidget(card);
        column->addWidget(notice_);
        notice_->hide();
        connect(noticeCopy_, &QPushButton::clicked, this, [this] {
            QGuiApplication::clipboard()->setText(noticeCommand_->text());
            noticeCopy_->setText(kCopied);
            noticeCopied_.start(kCopiedShown);
        });
        connect(&noticeCopied_, &QTimer::timeout, this, [this] { noticeCopy_->setText(kCopy); });
    }

    // Status: dot and text on the left, the pause button on the right.
    {
        QVBoxLayout* layout = nullptr;
        QWidget* card = makeCard(layout);
        card->setObjectName(QStringLiteral("status"));
        auto* row = new QHBoxLayout;
        row->setSpacing(kRowGap);
        auto* status = new QHBoxLayout;
        status->setSpacing(8);
        auto* dot = new QFrame(card);
        dot->setObjectName(QStringLiteral("dot"));
        dot->setFixedSize(8, 8);
        dot->setProperty("paused", false);
        dot_ = dot;
        state_ = new QLabel(QStringLiteral("运行中"), card);
        state_->setObjectName(QStringLiteral("state"));
        status->addWidget(dot_, 0, Qt::AlignVCenter);
        status->addWidget(state_, 0, Qt::AlignVCenter);
        row->addLayout(status);
        row->addStretch(1);
        pause_ = makeButton(QStringLiteral("pause"), QStringLiteral("暂停"), card);
        keyboard_->attach(pause_, kButtonRadius);
        row->addWidget(pause_, 0, Qt::AlignVCenter);
        layout->addLayout(row);
        column->addWidget(card);
        column->addSpacing(kBetweenCards);
    }

    // Style and position.
    {
        QVBoxLayout* layout = nullptr;
        QWidget* card = makeCard(layout);
        layout->addWidget(makeLabel(QStringLiteral("动画风格"), card));
        layout->addSpacing(kBelowLabel);
        styles_ = makePicker(QStringLiteral("styles"), 4, true);
        styles_->setParent(card);
        layout->addWidget(styles_);
        layout->addSpacing(kAboveSecondLabel);
        layout->addWidget(makeLabel(QStringLiteral("显示位置"), card));
        layout->addSpacing(kBelowLabel);
        position_ = makePicker(QStringLiteral("position"), 2, false);
        position_->setParent(card);
        layout->addWidget(position_);
        layout->addSpacing(kAboveSecondLabel);
        layout->addWidget(makeLabel(QStringLiteral("显示器"), card));
        layout->addSpacing(kBelowLabel);
        // One monitor a row: names and sizes run long ("XWAYLAND1 · 1920×1080").
        displayPicker_ = makePicker(QStringLiteral("displays"), 1, false);
        displayPicker_->setParent(card);
        layout->addWidget(displayPicker_);
        layout->addSpacing(kBelowLabel);
        hideFullscreen_ = new Switch(QStringLiteral("全屏时隐藏"), card);
        hideFullscreen_->setObjectName(QStringLiteral("hideFullscreen"));
        keyboard_->attach(hideFullscreen_, std::nullopt); // the switch rings its own track
        layout->addWidget(hideFullscreen_);
        fullscreenNote_ = new QLabel(card);
        fullscreenNote_->setObjectName(QStringLiteral("fullscreenNote"));
        fullscreenNote_->setWordWrap(true);
        fullscreenNote_->hide();
        layout->addWidget(fullscreenNote_);
        column->addWidget(card);
        column->addSpacing(kBetweenCards);
    }

    // Colour themes.
    {
        QVBoxLayout* layout = nullptr;
        QWidget* card = makeCard(layout);
        layout->addWidget(makeLabel(QStringLiteral("配色主题"), card));
        layout->addSpacing(kBelowLabel);
        themesGrid_ = new QWidget(card);
        themesGrid_->setObjectName(QStringLiteral("themes"));
        auto* grid = new QGridLayout(themesGrid_);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(8);
        for (int c = 0; c < 4; ++c) {
            grid->setColumnStretch(c, 1);
        }
        layout->addWidget(themesGrid_);
        column->addWidget(card);
        column->addSpacing(kBetweenCards);
    }

    // Height and glow.
    {
        QVBoxLayout* layout = nullptr;
        QWidget* card = makeCard(layout);
        layout->addWidget(makeLabel(QStringLiteral("动画高度"), card));
        layout->addSpacing(kBelowLabel);
        height_ = makeSliderRow(layout, QStringLiteral("height"), HEIGHT_RANGE.min,
                                HEIGHT_RANGE.max, heightV_);
        layout->addSpacing(kAboveGlowLabel);
        layout->addWidget(makeLabel(QStringLiteral("辉光强度"), card));
        layout->addSpacing(kBelowLabel);
        glow_ =
            makeSliderRow(layout, QStringLiteral("glow"), GLOW_RANGE.min, GLOW_RANGE.max, glowV_);
        column->addWidget(card);
        column->addSpacing(kBetweenCards);
    }

    // Typing sound and volume.
    {
        QVBoxLayout* layout = nullptr;
        QWidget* card = makeCard(layout);
        layout->addWidget(makeLabel(QStringLiteral("打字音效"), card));
        layout->addSpacing(kBelowLabel);
        sounds_ = makePicker(QStringLiteral("sounds"), 4, true);
        sounds_->setParent(card);
        layout->addWidget(sounds_);
        layout->addSpacing(kAboveSecondLabel);
        layout->addWidget(makeLabel(QStringLiteral("音量"), card));
        layout->addSpacing(kBelowLabel);
        volume_ = makeSliderRow(layout, QStringLiteral("volume"), VOLUME_RANGE.min,
                                VOLUME_RANGE.max, volumeV_);
        column->addWidget(card);
        column->addSpacing(kBetweenCards);
    }

    // Privacy: the guard's two switches and what Lumatap learns of the keys.
    {
        QVBoxLayout* layout = nullptr;
        QWidget* card = makeCard(layout);
        card->setObjectName(QStringLiteral("privacy"));
        layout->addWidget(makeLabel(QStringLiteral("隐私保护"), card));
        layout->addSpacing(kBelowSwitchLabel);
        hidePasswords_ = new Switch(QStringLiteral("输入密码时隐藏"), card);
        hidePasswords_->setObjectName(QStringLiteral("hidePasswords"));
        pauseChord_ = new Switch(QStringLiteral("同时按下两个 Shift 键暂停/恢复"), card);
        pauseChord_->setObjectName(QStringLiteral("pauseChord"));
        for (Switch* s : {hidePasswords_, pauseChord_}) {
            keyboard_->attach(s, std::nullopt); // the switch rings its own track
            layout->addWidget(s);
        }
        layout->addSpacing(kAboveLearns);
        auto* learns = new QLabel(QStringLiteral("Lumatap 只知道你按下了哪个键，此外一概不知，"
                                                 "也从不保存或发送任何按键。"),
                                  card);
        learns->setObjectName(QStringLiteral("learns"));
        learns->setWordWrap(true);
        layout->addWidget(learns);
        column->addWidget(card);
        column->addSpacing(kBetweenCards);
    }

    // Footer: two buttons of equal width.
    {
        auto* foot = new QWidget(page_);
        foot->setObjectName(QStringLiteral("foot"));
        auto* row = new QHBoxLayout(foot);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        test_ = makeButton(QStringLiteral("test"), QStringLiteral("预览动画"), foot);
        quit_ = makeButton(QStringLiteral("quit"), QStringLiteral("退出 Lumatap"), foot);
        for (QPushButton* b : {test_, quit_}) {
            keyboard_->attach(b, kButtonRadius);
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            row->addWidget(b, 1);
        }
        column->addWidget(foot);
        column->addSpacing(kAboveHint);
    }

    auto* hint = new QLabel(page_);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::RichText);
    // Line height 1.6 of its 11 px: 17.6 px from line to line. Qt's percentages scale the
    // font's own line height instead, so the distance is given as it is.
    hint->setText(QStringLiteral("<p style=\"line-height:17.6px; -qt-line-height-type:fixed; "
                                 "margin:0\">"
                                 "关闭此窗口后，Lumatap 会继续在系统托盘运行（右下角 ^ 展开）。<br>"
                                 "只读取按键位置用于动画，不读取输入内容，不记录、不上传。</p>"));
    column->addWidget(hint);
    column->addStretch(1);

    setWidget(page_);
}

// --- Start ----------------------------------------------------------------------------

void SettingsPanel::start() {
    if (starting_) {
        return;
    }
    starting_ = true;

    // 1. The record: the panel's defaults under the stored values.
    record_ = settings::Settings::load(env_.store, settings::DefaultSet::Panel);

    // 2. Pickers, with the HOT badge on their styles, and the volume slider.
    for (const overlay::StyleEntry& style : overlay::builtinStyles()) {
        const QString value(style.id);
        QPushButton* option = addOption(styles_, value, style.name.toString());
        connect(option, &QPushButton::clicked, this,
                [this, value] { pick(&settings::Settings::style, value); });
        if (style.hot) {
            (new HotBadge(option, styles_->parentWidget()))->show();
        }
    }
    for (const Option& o : POSITIONS) {
        const QString value = QString::fromLatin1(o.value);
        connect(addOption(position_, value, o.label), &QPushButton::clicked, this,
                [this, value] { pick(&settings::Settings::position, value); });
    }
    for (const Option& o : SOUNDS) {
        const QString value = QString::fromLatin1(o.value);
        connect(addOption(sounds_, value, o.label), &QPushButton::clicked, this,
                [this, value] { pick(&settings::Settings::sound, value); });
    }
    // The monitors, now and whenever they change.
    const Reply displays = env_.bridge.invoke(QStringLiteral("get_displays"));
    if (displays.ok()) {
        displays_ = DisplayList::fromJson(displays.value.toObject());
    }
    busListeners_.push_back(env_.bridge.listen(kDisplays, [this](const QJsonValue& payload) {
        displays_ = DisplayList::fromJson(payload.toObject());
        renderDisplays();
    }));
    renderDisplays();
    connect(hideFullscreen_, &Switch::clicked, this, [this](bool on) {
        record_.hideFullscreen = on;
        refreshDisplay();
        save();
    });
    orderFocusChain();
    connect(volume_, &Slider::stepped, this, [this](int steps) {
        record_.volume = fromSteps(steps);
        refreshDisplay();
        save();
    });
    connect(volume_, &Slider::committed, this, [this] {
        if (env_.preview) {
            env_.preview(record_.sound, 0.5, record_.volume);
        }
    });
    for (auto [control, member] : {std::pair{hidePasswords_, &settings::Settings::hidePasswords},
                                   std::pair{pauseChord_, &settings::Settings::pauseChord}}) {
        connect(control, &Switch::clicked, this, [this, member](bool on) {
            record_.*member = on;
            refreshDisplay();
            save();
        });
    }

    // 3. Cached themes, then cards follow every registry change.
    feed_.loadCached();
    themesListener_ = registry_.onThemesChange([this] { renderThemes(); });

    // 4. Height and glow.
    connect(height_, &Slider::stepped, this, [this](int steps) {
        record_.heightScale = fromSteps(steps);
        refreshDisplay();
        save();
    });
    connect(glow_, &Slider::stepped, this, [this](int steps) {
        record_.glow = fromSteps(steps);
        refreshDisplay();
        save();
    });

    // 5. The pause state; the rest waits for it, but not forever.
    AskPaused ask = env_.askPaused;
    if (!ask) {
        ask = [&bridge = env_.bridge](const Answer& answer) {
            const Reply reply = bridge.invoke(QStringLiteral("get_paused"));
            answer(reply.ok() && reply.value.isBool() ? std::optional<bool>(reply.value.toBool())
                                                      : std::nullopt);
        };
    }
    pauseWait_.start(env_.pauseWait);
    ask([self = QPointer<SettingsPanel>(this)](std::optional<bool> state) {
        if (!self) {
            return;
        }
        if (!self->started_) {
            self->continueStart(state);
        } else if (state && !self->pausedEventSeen_) {
            // A late answer is still the newest word on the state, unless an event came.
            self->paused_ = *state;
            self->showPaused(*state);
        }
    });
}

void SettingsPanel::continueStart(std::optional<bool> paused) {
    if (started_) {
        return;
    }
    started_ = true;
    pauseWait_.stop();
    // Without an answer: running, as every start of the program begins.
    paused_ = paused.value_or(false);
    showPaused(paused_);

    // 6. Pause, the `paused` events, quit and the demonstration.
    connect(pause_, &QPushButton::clicked, this, [this] {
        env_.bridge.invoke(QStringLiteral("set_paused"), {{kPaused, !paused_}});
    });
    busListeners_.push_back(env_.bridge.listen(kPaused, [this](const QJsonValue& payload) {
        if (!payload.isBool()) {
            return;
        }
        pausedEventSeen_ = true;
        paused_ = payload.toBool();
        showPaused(paused_);
    }));
    connect(quit_, &QPushButton::clicked, this,
            [this] { env_.bridge.invoke(QStringLiteral("quit_app")); });
    connect(test_, &QPushButton::clicked, this, &SettingsPanel::runDemonstration);

    // 7. Theme cards, ending with a display refresh.
    renderThemes();
    // 8. The completed record, stored and broadcast once.
    save();
    // 9. One feed refresh; a new list rebuilds the cards through the subscription.
    feed_.refresh();
}

// --- Display --------------------------------------------------------------------------

void SettingsPanel::showPaused(bool paused) {
    state_->setText(paused ? QStringLiteral("已暂停") : QStringLiteral("运行中"));
    pause_->setText(paused ? QStringLiteral("恢复") : QStringLiteral("暂停"));
    dot_->setProperty("paused", paused);
    restyle(dot_);
}

void SettingsPanel::renderThemes() {
    // A card that had the focus hands it on to its successor with the same id.
    QString focusedId;
    for (ThemeCard* card : cards_) {
        if (card->hasFocus()) {
            focusedId = card->themeId();
        }
        delete card;
    }
    cards_.clear();
    auto* grid = static_cast<QGridLayout*>(themesGrid_->layout());
    const QList<themes::Theme> list = registry_.listThemes();
    for (qsizetype i = 0; i < list.size(); ++i) {
        auto* card = new ThemeCard(list.at(i), themesGrid_);
        const QString id = list.at(i).id;
        connect(card, &ThemeCard::clicked, this, [this, id] {
            record_.theme = id;
            refreshDisplay();
            save();
        });
        grid->addWidget(card, static_cast<int>(i / 4), static_cast<int>(i % 4));
        keyboard_->attach(card, kCardRadius);
        card->show();
        cards_.push_back(card);
        if (id == focusedId) {
            card->setFocus(Qt::OtherFocusReason);
        }
    }
    orderFocusChain();
    refreshDisplay();
}

void SettingsPanel::renderDisplays() {
    auto* grid = static_cast<QGridLayout*>(displayPicker_->layout());
    // An option that had the focus hands it on to its successor for the same monitor.
    const QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus != nullptr && focus->parentWidget() == displayPicker_;
    const QString focused = hadFocus ? focus->property("value").toString() : QString();
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* option = item->widget()) {
            option->hide();
            option->setParent(nullptr); // out of the picker at once
            option->deleteLater();      // it may be the one whose click brought us here
        }
        delete item;
    }
    const auto add = [&](const QString& value, const QString& label) {
        QPushButton* option = addOption(displayPicker_, value, label);
        connect(option, &QPushButton::clicked, this,
                [this, value] { pick(&settings::Settings::display, value); });
        if (hadFocus && value == focused) {
            option->setFocus(Qt::OtherFocusReason);
        }
        return option;
    };
    add(QString(), QStringLiteral("主显示器"));
    bool chosenShown = record_.display.isEmpty();
    for (const Monitor& m : displays_.monitors) {
        QPushButton* option = add(m.name, QStringLiteral("%1 · %2×%3")
                                              .arg(m.name)
                                              .arg(m.info.bounds.width)
                                              .arg(m.info.bounds.height));
        if (!m.model.isEmpty()) {
            option->setToolTip(m.model);
        }
        chosenShown = chosenShown || m.name == record_.display;
    }
    if (!chosenShown) {
        // Remembered for when it returns; the band is on the primary monitor meanwhile.
        add(record_.display, record_.display + QStringLiteral("（未连接）"));
    }

    const FullscreenSight sight = displays_.fullscreen;
    hideFullscreen_->setEnabled(sight != FullscreenSight::None);
    fullscreenNote_->setText(sight == FullscreenSight::None      ? kFullscreenUnseen
                             : sight == FullscreenSight::X11Only ? kFullscreenX11Only
                                                                 : QString());
    fullscreenNote_->setVisible(sight != FullscreenSight::All);
    orderFocusChain();
    if (started_) {
        refreshDisplay(); // before that nothing is marked
    }
}

void SettingsPanel::orderFocusChain() {
    // Options and cards are made after the controls below them; Tab follows the page.
    std::vector<QWidget*> chain{noticeCopy_, pause_};
    const auto addPicker = [&chain](QWidget* picker) {
        const auto* grid = static_cast<QGridLayout*>(picker->layout());
        for (int i = 0; i < grid->count(); ++i) {
            chain.push_back(grid->itemAt(i)->widget());
        }
    };
    addPicker(styles_);
    addPicker(position_);
    addPicker(displayPicker_);
    chain.push_back(hideFullscreen_);
    chain.insert(chain.end(), cards_.begin(), cards_.end());
    chain.insert(chain.end(), {height_, glow_});
    addPicker(sounds_);
    chain.insert(chain.end(), {volume_, hidePasswords_, pauseChord_, test_, quit_});
    for (std::size_t i = 1; i < chain.size(); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
}

void SettingsPanel::refreshDisplay() {
    const auto mark = [](QWidget* picker, const QString& value) {
        for (QPushButton* option : picker->findChildren<QPushButton*>()) {
            setSelected(option, option->property("value").toString() == value);
        }
    };
    mark(styles_, record_.style);
    mark(position_, record_.position);
    mark(displayPicker_, record_.display);
    mark(sounds_, record_.sound);
    hideFullscreen_->setChecked(record_.hideFullscreen);
    for (ThemeCard* card : cards_) {
        setSelected(card, card->themeId() == record_.theme);
    }
    height_->setQuietly(toSteps(record_.heightScale, HEIGHT_RANGE));
    glow_->setQuietly(toSteps(record_.glow, GLOW_RANGE));
    volume_->setQuietly(toSteps(record_.volume, VOLUME_RANGE));
    heightV_->setText(readOut(record_.heightScale));
    glowV_->setText(readOut(record_.glow));
    volumeV_->setText(readOut(record_.volume));
    hidePasswords_->setChecked(record_.hidePasswords);
    pauseChord_->setChecked(record_.pauseChord);
}

void SettingsPanel::setNotice(const std::optional<Notice>& notice) {
    if (notice) {
        noticeTitle_->setText(notice->title);
        noticeText_->setText(notice->text);
        noticeCommand_->setText(notice->command);
    }
    notice_->setVisible(notice.has_value());
}

// --- Changes --------------------------------------------------------------------------

void SettingsPanel::save() {
    record_.store(env_.store); // a refused write still broadcasts: the band follows anyway
    env_.bridge.emit(QStringLiteral("settings"), record_.toJson());
}

void SettingsPanel::pick(QString settings::Settings::*member, const QString& value) {
    record_.*member = value;
    refreshDisplay();
    save();
    if (member == &settings::Settings::sound && env_.preview) {
        env_.preview(value, 0.5, record_.volume);
    }
}

void SettingsPanel::runDemonstration() {
    // Not guarded: a second run interleaves with the first. Each run paces itself, waiting
    // DEMO_GAP after every key.
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    auto next = std::make_shared<std::size_t>(0);
    const auto step = [this, timer, next] {
        env_.bridge.emit(QStringLiteral("key"), DEMO_KEYS[(*next)++]);
        if (*next < DEMO_KEYS.size()) {
            timer->start(DEMO_GAP);
        } else {
            timer->deleteLater();
        }
    };
    connect(timer, &QTimer::timeout, this, step);
    step();
}

} // namespace lumatap::panel
