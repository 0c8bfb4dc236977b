#include "app/commandline.h"

#include <string_view>

namespace lumatap::app {

namespace {

struct QtOption {
    std::u16string_view name;
    bool takesValue;
};

// The options QGuiApplication and QApplication take from every program's command line
// (with one dash or two); Qt removes them before the program would see them.
constexpr QtOption kQtOptions[] = {
    {u"platform", true},        {u"platformpluginpath", true},
    {u"platformtheme", true},   {u"plugin", true},
    {u"qwindowgeometry", true}, {u"qwindowicon", true},
    {u"qwindowtitle", true},    {u"session", true},
    {u"display", true},         {u"geometry", true},
    {u"style", true},           {u"stylesheet", true},
    {u"reverse", false},        {u"widgetcount", false},
};

const QtOption* qtOption(QStringView name) {
    for (const QtOption& option : kQtOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

CommandLine ending(CommandLine::Action action, const QString& error = {}) {
    CommandLine line;
    line.action = action;
    line.error = error;
    return line;
}

CommandLine misuse(const QString& error) {
    return ending(CommandLine::Action::Misuse, error);
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == u"--") {
            break;
        }
        if (!arg.startsWith(u'-') || arg == u"-") {
            continue;
        }
        if (arg == u"-h" || arg == u"--help") {
            return ending(CommandLine::Action::Help);
        }
        if (arg == u"-v" || arg == u"--version") {
            return ending(CommandLine::Action::Version);
        }
        if (arg == u"--background") {
            result.background = true;
            continue;
        }
        // Qt's options: "-name", "--name", and "-name=value" for those with a value.
        const QStringView bare = QStringView(arg).mid(arg.startsWith(u"--") ? 2 : 1);
        const qsizetype equals = bare.indexOf(u'=');
        const QStringView name = equals < 0 ? bare : bare.left(equals);
        if (const QtOption* option = qtOption(name)) {
            if (!option->takesValue && name.size() != bare.size()) {
                return misuse(QStringLiteral("选项 “%1” 不带参数").arg(arg));
            }
            if (option->takesValue && name.size() == bare.size() && ++i == arguments.size()) {
                return misuse(QStringLiteral("选项 “%1” 需要一个参数").arg(arg));
            }
            continue;
        }
        return misuse(QStringLiteral("未知选项 “%1”").arg(arg));
    }
    return result;
}

QString applicationVersion() {
    return QStringLiteral(LUMATAP_VERSION);
}

QString usageText() {
    return QStringLiteral("用法：lumatap [选项]\n"
                          "\n"
                          "Lumatap 在后台运行，把每一次按键变成屏幕边缘光带上的一道光效。\n"
                          "Lumatap 已在运行时，再次启动会打开它的设置窗口。\n"
                          "\n"
                          "选项：\n"
                          "  --background   在后台启动：只显示光带和托盘图标，不打开设置窗口\n"
                          "  -h, --help     显示本帮助并退出\n"
                          "  -v, --version  显示版本号并退出\n");
}

QString versionText() {
    return QStringLiteral("Lumatap ") + applicationVersion() + u'\n';
}

} // namespace lumatap::app
