// The privacy guard's Windows watches against the real system calls (on Windows, or under
// Wine with a display): the focus in another program's password edit, the session's lock
// notices, and the pause chord through the low-level keyboard hook.
#include "core/keyforwarder.h"
#include "platform/win/msaafocuswatch.h"
#include "platform/win/winkeyboardcapture.h"
#include "platform/win/wtssessionlock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wtsapi32.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using lumatap::KeyForwarder;
using lumatap::platform::KeyboardCapture;
using lumatap::platform::win::MsaaFocusWatch;
using lumatap::platform::win::WinKeyboardCapture;
using lumatap::platform::win::WtsSessionLockWatch;

namespace {

// The answers a watch hands its sink, in order.
class Answers {
public:
    std::function<void(bool)> sink() {
        return [this](bool answer) {
            const std::lock_guard lock(mutex_);
            answers_.push_back(answer);
            changed_.notify_all();
        };
    }
    // Waits until the latest answer is `expected`; the latest answer either way.
    std::optional<bool> settlesOn(bool expected) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s,
                          [&] { return !answers_.empty() && answers_.back() == expected; });
        return answers_.empty() ? std::nullopt : std::optional<bool>(answers_.back());
    }
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return answers_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> answers_;
};

} // namespace

// Another program's window: the focus moving between its plain and its password edit is
// followed. (Wine tells a program nothing of the focus in its own windows, which the watch
// counts as no password field without asking; only Windows shows that.)
TEST(MsaaFocusWatch, FollowsTheFocusIntoAndOutOfAPasswordEdit) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The login window is built beside this program.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = self;
    command = L"\"" + command.substr(0, command.find_last_of(L"\\/") + 1) + L"passwordwindow.exe\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    HWND login = nullptr;
    for (int i = 0; i < 200 && login == nullptr; ++i) {
        login = FindWindowW(L"LumatapTestLogin", nullptr);
        std::this_thread::sleep_for(25ms);
    }
    if (login == nullptr) {
        TerminateProcess(process.hProcess, 1);
        GTEST_SKIP() << "no window station";
    }

    Answers answers;
    MsaaFocusWatch watch;
    watch.start(answers.sink());
    struct Step {
        const char* name;
        UINT message;
        bool password;
    };
    const Step steps[] = {
        {"plain", WM_APP, false},
        {"password", WM_APP + 1, true},
        {"plain again", WM_APP, false},
        {"password again", WM_APP + 1, true},
    };
    for (const Step& s : steps) {
        PostMessageW(login, s.message, 0, 0);
        EXPECT_EQ(answers.settlesOn(s.password), s.password) << s.name;
    }

    PostMessageW(login, WM_CLOSE, 0, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Windows' session notices reach the watch's message-only window: lock and unlock, and
// nothing for the other session changes.
TEST(WtsSessionLockWatch, LockAndUnlockNotices) {
    Answers answers;
    WtsSessionLockWatch watch;
    watch.start(answers.sink());
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, WtsSessionLockWatch::kWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    const std::size_t atStart = answers.count(); // the state at start, where Windows tells it
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0);
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 0);
    EXPECT_EQ(answers.count(), atStart);
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    EXPECT_EQ(answers.settlesOn(true), true);
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    EXPECT_EQ(answers.settlesOn(false), false);
}

// Both Shift keys through the hook are the pause chord; Shift, A, Shift is not.
TEST(WinKeyboardCapture, BothShiftKeysAreThePauseChord) {
    std::atomic<bool> paused{false};
    std::atomic<bool> chordOn{true};
    std::atomic<int> chords{0};
    std::atomic<int> keys{0};
    KeyForwarder forwarder(paused, [&](std::uint32_t) { ++keys; });
    forwarder.setPauseChord(&chordOn, [&] { ++chords; });
    ASSERT_TRUE(forwarder.start());
    WinKeyboardCapture capture;
    ASSERT_EQ(
        capture.start([&](std::uint32_t vk, bool down) { forwarder.keyTransition(vk, down); }),
        KeyboardCapture::StartResult::Capturing);
    if (FindWindowW(WinKeyboardCapture::kWindowClass, nullptr) == nullptr) {
        GTEST_SKIP() << "no window station";
    }
    const auto send = [](std::initializer_list<std::pair<WORD, bool>> presses) {
        for (const auto& [vk, down] : presses) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = vk;
            input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
            SendInput(1, &input, sizeof input);
        }
    };
    send({{VK_LSHIFT, true}, {VK_RSHIFT, true}, {VK_RSHIFT, false}, {VK_LSHIFT, false}});
    for (int i = 0; i < 100 && chords == 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(chords, 1);
    EXPECT_EQ(keys, 1) << "the first Shift is a key, the second the chord";
    send({{VK_LSHIFT, true},
          {'A', true},
          {'A', false},
          {VK_RSHIFT, true},
          {VK_RSHIFT, false},
          {VK_LSHIFT, false}});
    for (int i = 0; i < 100 && keys < 4; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(keys, 4);
    EXPECT_EQ(chords, 1);
}
