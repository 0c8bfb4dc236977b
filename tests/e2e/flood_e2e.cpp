// A flood of key presses injected as fast as the X server takes them: every press reaches
// the bus once and in order, the band keeps drawing, and the program gives back what the
// flood took. LUMATAP_FLOOD_KEYS sets the number of presses (10 000 unless set);
// bench/flood/run.sh runs it and prints the figures.
#include "desktop.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>

using namespace e2e;
using e2e::keycode::kLetters;
using e2e::keycode::Letter;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

constexpr int kLetterCount = static_cast<int>(std::size(kLetters));

int floodSize() {
    bool set = false;
    const int n = qEnvironmentVariableIntValue("LUMATAP_FLOOD_KEYS", &set);
    return set && n > 0 ? n : 10000;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

TEST(FloodE2E, EveryPressReachesTheBusInOrderAndTheBandKeepsDrawing) {
    Desktop* desktop = DesktopEnvironment::desktop();
    ASSERT_NE(desktop, nullptr);
    QTemporaryDir runtime;
    QTemporaryDir config;
    Program program(*desktop, runtime.path(), config.path());
    std::string error;
    ASSERT_TRUE(program.start(error)) << error;
    const qint64 pid = program.process().processId();
    const auto band = [desktop]() -> std::optional<Desktop::Window> {
        for (const auto& w : desktop->windows("Lumatap")) {
            if (w.viewable && w.width == Desktop::kWidth) {
                return w;
            }
        }
        return std::nullopt;
    };
    const auto settings = [desktop]() -> std::optional<Desktop::Window> {
        for (const auto& w : desktop->windows("Lumatap")) {
            if (w.viewable && w.width == 440) {
                return w;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return band() && settings(); }, 10s));
    // Out of the way, so that the letters land on the bare desktop.
    desktop->requestClose(settings()->id);
    ASSERT_TRUE(waitUntil([&] { return !settings(); }, 5s));
    const unsigned long background = screenRows(desktop->x(), 500, 1).at(20, 0);
    const auto litPixels = [&] {
        const Shot s = screenRows(desktop->x(), band()->y, static_cast<int>(band()->height));
        return std::count_if(s.px.begin(), s.px.end(),
                             [background](unsigned long p) { return p != background; });
    };
    const auto waitForClearBand = [&] { return waitUntil([&] { return litPixels() == 0; }, 15s); };

    // Injects `count` presses, strides of 7 through the 26 letters (no letter twice in a row,
    // every one in turn), and collects the `key` events until as many have come or time is up.
    struct Flood {
        std::vector<int> expected;
        std::vector<int> received;
        Clock::duration injected{};
        Clock::duration delivered{};
        long litDuring = 0;
        long litAfter = 0;
    };
    const auto flood = [&](int count) {
        Flood f;
        f.expected.reserve(static_cast<std::size_t>(count));
        f.received.reserve(static_cast<std::size_t>(count));
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i) {
            const Letter& l = kLetters[(i * 7) % kLetterCount];
            XTestFakeKeyEvent(desktop->x(), l.keycode, True, CurrentTime);
            XTestFakeKeyEvent(desktop->x(), l.keycode, False, CurrentTime);
            f.expected.push_back(l.vk);
            if (i % 64 == 63) {
                XFlush(desktop->x());
            }
        }
        XSync(desktop->x(), False);
        f.injected = Clock::now() - t0;
        f.litDuring = litPixels();
        program.waitFor(
            [&](const QJsonObject& m) {
                if (m.value(QStringLiteral("event")) == QStringLiteral("key")) {
                    f.received.push_back(m.value(QStringLiteral("payload")).toInt());
                }
                return f.received.size() >= f.expected.size();
            },
            std::chrono::milliseconds(30000 + 20 * count));
        f.delivered = Clock::now() - t0;
        f.litAfter = litPixels();
        return f;
    };

    // The level before: once a first, smaller flood has drawn on the band and gone idle
    // (the pools, the allocator's arenas and the sockets' buffers have their working size).
    EXPECT_EQ(flood(1000).received.size(), 1000u);
    EXPECT_TRUE(program.keys(500ms).empty());
    ASSERT_TRUE(waitForClearBand());
    QThread::msleep(1000);
    const Memory before = processMemory(pid);
    resetPeak(pid);

    const int n = floodSize();
    const Flood f = flood(n);
    const std::vector<int>& expected = f.expected;
    const std::vector<int>& received = f.received;
    const long litDuring = f.litDuring;
    const long litAfter = f.litAfter;
    const std::vector<int> extra = program.keys(1s);

    ASSERT_EQ(received.size(), expected.size()) << "presses lost on the way";
    EXPECT_TRUE(extra.empty()) << extra.size() << " presses too many";
    const auto firstDifference =
        std::mismatch(received.begin(), received.end(), expected.begin()).first;
    EXPECT_EQ(firstDifference, received.end())
        << "out of order from press " << (firstDifference - received.begin());
    EXPECT_GT(litDuring + litAfter, 0) << "the band drew nothing during the flood";

    // Idle again: the band clears, and the memory the flood took is given back.
    ASSERT_TRUE(waitForClearBand()) << "the band did not clear after the flood";
    QThread::msleep(1000);
    const Memory after = processMemory(pid);
    // A leak of a few hundred bytes per press would show; allocator slack does not.
    EXPECT_LT(after.privateKb - before.privateKb, 4096)
        << "private memory grew from " << before.privateKb << " kB to " << after.privateKb << " kB";

    // And it still answers a single key.
    desktop->tap(kLetters[0].keycode);
    EXPECT_EQ(program.keys(700ms), std::vector<int>{kLetters[0].vk});
    EXPECT_TRUE(waitUntil([&] { return litPixels() > 0; }, 3s)) << "no light for a fresh key";

    std::printf("flood: %d presses injected in %.2f s, %zu key events on the bus after %.2f s "
                "(%.0f events/s); band pixels lit during %ld, after %ld\n"
                "flood: RSS before %ld kB, peak %ld kB, after %ld kB; private before %ld kB, "
                "after %ld kB\n",
                n, seconds(f.injected), received.size(), seconds(f.delivered),
                static_cast<double>(received.size()) / seconds(f.delivered), litDuring, litAfter,
                before.rssKb, processMemory(pid).peakKb, after.rssKb, before.privateKb,
                after.privateKb);
}
