// The low-level keyboard hook against the real system calls (on Windows, or under Wine with
// a display). Compiled here with the test hooks, whatever the build's setting.
#include "platform/win/hookguard.h"
#include "platform/win/winkeyboardcapture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using lumatap::platform::KeyboardCapture;
using lumatap::platform::win::HookWatch;
using lumatap::platform::win::WinKeyboardCapture;

namespace {

// What the capture hands its sink, in order.
class Seen {
public:
    KeyboardCapture::Sink sink() {
        return [this](std::uint32_t vk, bool down) {
            const std::lock_guard lock(mutex_);
            events_.push_back((down ? "+" : "-") + std::to_string(vk));
            changed_.notify_all();
        };
    }

    // Waits until `count` events have come (or a few seconds) and takes them.
    std::vector<std::string> take(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return events_.size() >= count; });
        // Anything more that is on its way.
        changed_.wait_for(lock, 100ms, [&] { return events_.size() > count; });
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

void send(WORD vk, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// Serves this thread's windows for a moment.
void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(20ms);
}

// The hook thread's hidden window; Wine without a display makes none.
bool haveWindow() {
    return FindWindowW(WinKeyboardCapture::kWindowClass, nullptr) != nullptr;
}

void tell(UINT message, WPARAM w) {
    HWND window = FindWindowW(WinKeyboardCapture::kWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    SendMessageW(window, message, w, 0);
}

} // namespace

TEST(WinKeyboardCapture, SeesKeysAndMendsReleasesItMissed) {
    Seen seen;
    WinKeyboardCapture capture;
    ASSERT_EQ(capture.start(seen.sink()), KeyboardCapture::StartResult::Capturing);
    if (!haveWindow()) {
        GTEST_SKIP() << "no window station";
    }

    // Auto-repeat reaches the sink as another key-down; the held-key table drops it.
    send('A', true);
    send('A', true);
    send('A', false);
    EXPECT_EQ(seen.take(3), (std::vector<std::string>{"+65", "+65", "-65"}));

    // Released while the hook is gone: when it comes back on resume, so does the release.
    send(VK_LSHIFT, true);
    EXPECT_EQ(seen.take(1), std::vector<std::string>{"+160"});
    capture.dropHookForTest();
    send(VK_LSHIFT, false);
    tell(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
    EXPECT_EQ(seen.take(1), std::vector<std::string>{"-160"});
    EXPECT_EQ(capture.installsForTest(), 2);

    // Held across a lock: still down when the session is unlocked, so still held.
    send('B', true);
    EXPECT_EQ(seen.take(1), std::vector<std::string>{"+66"});
    tell(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK);
    EXPECT_EQ(seen.take(0), std::vector<std::string>{});
    send('B', false);
    EXPECT_EQ(seen.take(1), std::vector<std::string>{"-66"});
    EXPECT_EQ(capture.installsForTest(), 3);

    // Released out of the hook's sight (into an elevated window, say) and pressed again
    // in it: the missed release comes first, told from the system's state before the press.
    send('C', true);
    EXPECT_EQ(seen.take(1), std::vector<std::string>{"+67"});
    capture.dropHookForTest();
    send('C', false);
    capture.installHookForTest();
    send('C', true);
    send('C', false);
    EXPECT_EQ(seen.take(3), (std::vector<std::string>{"-67", "+67", "-67"}));
}

TEST(WinKeyboardCapture, ComesBackWhenRawInputSeesKeysTheHookDoesNot) {
    // Wine hands raw input only to the process with the foreground window.
    HWND window = CreateWindowExW(0, L"EDIT", L"typing here", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                  0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        GTEST_SKIP() << "no window station";
    }
    SetForegroundWindow(window);
    SetFocus(window);
    for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i) {
        pump();
    }
    Seen seen;
    WinKeyboardCapture capture;
    ASSERT_EQ(capture.start(seen.sink()), KeyboardCapture::StartResult::Capturing);

    // Not reinstalled again within the pause after the last install.
    const auto installed = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - installed < HookWatch::kRetryPause) {
        pump();
    }
    capture.dropHookForTest();
    // Two presses go unseen; by then the raw events have told the hook is deaf.
    for (WORD vk : {'D', 'E'}) {
        send(vk, true);
        send(vk, false);
    }
    for (int i = 0; i < 100 && capture.installsForTest() < 2; ++i) {
        pump();
    }
    EXPECT_EQ(capture.installsForTest(), 2);
    seen.take(0);
    send('F', true);
    send('F', false);
    EXPECT_EQ(seen.take(2), (std::vector<std::string>{"+70", "-70"}));
    DestroyWindow(window);
}
