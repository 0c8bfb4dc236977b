// The Windows backends against the real system calls (on Windows, or under Wine).
#include "platform/win/runkeyautostart.h"
#include "platform/win/winmonitorquery.h"
#include "platform/win/winoverlaytraits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <windows.h>

using lumatap::PixelRect;
using lumatap::platform::win::RunKeyAutostart;
using lumatap::platform::win::WinMonitorQuery;
using lumatap::platform::win::WinOverlayTraits;

namespace {

// The Run key and Task Manager's marks, under a key of the test's own.
class RunKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        program_ = folder_.filePath(QStringLiteral("my apps/lumatap.exe"));
        QDir().mkpath(QFileInfo(program_).path());
        QFile file(program_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(root_.utf16()));
    }

    RunKeyAutostart autostart(const QString& program) const {
        return {runKey(), approvedKey(), program};
    }
    QString runKey() const { return root_ + QStringLiteral("\\Run"); }
    QString approvedKey() const { return root_ + QStringLiteral("\\StartupApproved\\Run"); }

    static void setString(const QString& key, const QString& value, DWORD type = REG_SZ) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(key.utf16()),
                                  RunKeyAutostart::kValueName, type, value.utf16(),
                                  static_cast<DWORD>((value.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    static void setMark(const QString& key, BYTE first) {
        const BYTE mark[12] = {first};
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(key.utf16()),
                                  RunKeyAutostart::kValueName, REG_BINARY, mark, sizeof mark),
                  ERROR_SUCCESS);
    }
    static QString readString(const QString& key) {
        wchar_t text[1024] = {};
        DWORD size = sizeof text;
        if (RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(key.utf16()),
                         RunKeyAutostart::kValueName, RRF_RT_REG_SZ, nullptr, text,
                         &size) != ERROR_SUCCESS) {
            return QStringLiteral("(none)");
        }
        return QString::fromWCharArray(text);
    }
    static bool exists(const QString& key) {
        return RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(key.utf16()),
                            RunKeyAutostart::kValueName, RRF_RT_ANY, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
    }

    QTemporaryDir folder_;
    QString program_;
    QString root_ = QStringLiteral("Software\\LumatapTests\\") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces);
};

} // namespace

TEST(RunKeyCommand, QuotesTheProgramAndReadsItBack) {
    EXPECT_EQ(RunKeyAutostart::command(QStringLiteral("C:/Program Files/Lumatap/lumatap.exe")),
              QStringLiteral("\"C:\\Program Files\\Lumatap\\lumatap.exe\" --background"));
    const struct {
        const char* command;
        const char* program;
    } cases[] = {
        {R"("C:\My Apps\lumatap.exe" --background)", R"(C:\My Apps\lumatap.exe)"},
        {R"(  "C:\灯\lumatap.exe")", R"(C:\灯\lumatap.exe)"},
        {R"(C:\Apps\lumatap.exe --background)", R"(C:\Apps\lumatap.exe)"},
        {R"(C:\Apps\lumatap.exe)", R"(C:\Apps\lumatap.exe)"},
        {R"("C:\unclosed)", R"(C:\unclosed)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunKeyAutostart::programOf(QString::fromUtf8(c.command)),
                  QString::fromUtf8(c.program))
            << c.command;
    }
}

TEST_F(RunKey, EnabledFollowsWhatWindowsWouldStartAtLogin) {
    const QString ours = RunKeyAutostart::command(program_);
    qputenv("LUMATAP_TEST_APPS", QDir::toNativeSeparators(folder_.path()).toUtf8());
    const struct {
        const char* label;
        QString value; // empty: none
        int mark;      // first byte of Task Manager's mark; -1: none
        bool enabled;
        DWORD type = REG_SZ;
    } cases[] = {
        {"no value", {}, -1, false},
        {"our value", ours, -1, true},
        {"switched off in Task Manager", ours, 0x03, false},
        {"switched on again in Task Manager", ours, 0x02, true},
        {"another copy of the program", u'"' + program_ + u'"', -1, true},
        {"program gone", QStringLiteral("\"C:\\gone\\lumatap.exe\" --background"), -1, false},
        {"a variable in the path",
         QStringLiteral("\"%LUMATAP_TEST_APPS%\\my apps\\lumatap.exe\" --background"), -1, true,
         REG_EXPAND_SZ},
    };
    for (const auto& c : cases) {
        RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(root_.utf16()));
        if (!c.value.isEmpty()) {
            setString(runKey(), c.value, c.type);
        }
        if (c.mark >= 0) {
            setMark(approvedKey(), static_cast<BYTE>(c.mark));
        }
        EXPECT_EQ(autostart(program_).enabled(), c.enabled) << c.label;
    }
}

TEST_F(RunKey, SwitchingOnWritesTheValueAndOffRemovesIt) {
    RunKeyAutostart a = autostart(program_);
    ASSERT_TRUE(a.setEnabled(true));
    EXPECT_EQ(readString(runKey()), RunKeyAutostart::command(program_));
    EXPECT_TRUE(a.enabled());

    // Switched off in Task Manager, then on from the tray: the mark goes.
    setMark(approvedKey(), 0x03);
    ASSERT_FALSE(a.enabled());
    ASSERT_TRUE(a.setEnabled(true));
    EXPECT_FALSE(exists(approvedKey()));
    EXPECT_TRUE(a.enabled());

    setMark(approvedKey(), 0x02);
    ASSERT_TRUE(a.setEnabled(false));
    EXPECT_FALSE(exists(runKey()));
    EXPECT_FALSE(exists(approvedKey()));
    EXPECT_FALSE(a.enabled());
    EXPECT_TRUE(a.setEnabled(false)); // already off

    // A program that is gone would start nothing: the switch does not take.
    RunKeyAutostart gone = autostart(folder_.filePath(QStringLiteral("gone/lumatap.exe")));
    EXPECT_FALSE(gone.setEnabled(true));
    EXPECT_FALSE(gone.enabled());
}

TEST(WinMonitorQuery, ReportsEveryMonitorInPhysicalPixels) {
    WinMonitorQuery query;
    const std::vector<lumatap::Monitor> monitors = query.monitors();
    ASSERT_EQ(static_cast<int>(monitors.size()), GetSystemMetrics(SM_CMONITORS));
    for (const lumatap::Monitor& m : monitors) {
        EXPECT_TRUE(m.name.startsWith(u"\\\\.\\")) << m.name.toStdString();
    }
    const auto monitor = query.primaryMonitor();
    ASSERT_TRUE(monitor.has_value());
    // The primary monitor holds the origin.
    EXPECT_EQ(monitor->bounds.x, 0);
    EXPECT_EQ(monitor->bounds.y, 0);
    EXPECT_EQ(static_cast<int>(monitor->bounds.width), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(static_cast<int>(monitor->bounds.height), GetSystemMetrics(SM_CYSCREEN));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(monitor->workArea.x, work.left);
    EXPECT_EQ(monitor->workArea.y, work.top);
    EXPECT_EQ(static_cast<LONG>(monitor->workArea.height), work.bottom - work.top);
    HDC screen = GetDC(nullptr);
    EXPECT_DOUBLE_EQ(monitor->scale, GetDeviceCaps(screen, LOGPIXELSX) / 96.0);
    ReleaseDC(nullptr, screen);
    // Every monitor is found by its name, as the band's choice is.
    for (const lumatap::Monitor& m : monitors) {
        EXPECT_EQ(query.monitor(m.name)->bounds, m.info.bounds) << m.name.toStdString();
    }
}

// A window that covers its whole monitor is fullscreen; a smaller one, or one minimised,
// is not. (Wine tells other programs nothing of its foreground changes, so the win events
// that call this are for real Windows to show.)
TEST(WinOverlayTraits, AWindowCoveringItsMonitorIsFullscreen) {
    WinMonitorQuery query;
    const auto primary = query.primaryMonitor();
    ASSERT_TRUE(primary.has_value());
    const PixelRect& b = primary->bounds;
    WNDCLASSW type{};
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"LumatapTestFullscreen";
    RegisterClassW(&type);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, type.lpszClassName, L"fullscreen", WS_POPUP,
                                  b.x, b.y, static_cast<int>(b.width), static_cast<int>(b.height),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        // Wine started with no display driver creates no window at all.
        GTEST_SKIP() << "no window can be created here (CreateWindowExW: error " << GetLastError()
                     << ")";
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    EXPECT_EQ(WinOverlayTraits::fullscreenRect(window), std::optional(b));
    SetWindowPos(window, nullptr, b.x + 10, b.y + 10, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(WinOverlayTraits::fullscreenRect(window), std::nullopt) << "a window on it";
    SetWindowPos(window, nullptr, b.x, b.y, static_cast<int>(b.width), static_cast<int>(b.height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_HIDE);
    EXPECT_EQ(WinOverlayTraits::fullscreenRect(window), std::nullopt) << "hidden";
    DestroyWindow(window);
    EXPECT_EQ(WinOverlayTraits::fullscreenRect(nullptr), std::nullopt);
}
