// The kernel-device keyboard reader against a folder of named pipes standing in for
// /dev/input: a test writes `struct input_event`s into a pipe as a keyboard would, and a
// fake decides which pipes are keyboards, which the user may not open and which keys a
// device holds.
#include "platform/evdev/evdevkeyboardcapture.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumatap::platform::evdev {
namespace {

using namespace std::chrono_literals;
using Access = KeyboardCapture::Access;
namespace fs = std::filesystem;

constexpr auto kWait = 5s;

class FakeDevices final : public InputDevices {
public:
    int open(const std::string& path) override {
        std::lock_guard lock(mutex_);
        const std::string name = fs::path(path).filename();
        opened_.push_back(name);
        if (denied_.contains(name)) {
            return -EACCES;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return -errno;
        }
        names_[fd] = name;
        return fd;
    }
    bool isKeyboard(int fd) override {
        std::lock_guard lock(mutex_);
        return keyboards_.contains(names_[fd]);
    }
    bool keysDown(int fd, KeyBits& down) override {
        std::lock_guard lock(mutex_);
        down = held_[names_[fd]];
        return true;
    }

    void keyboard(const std::string& name) {
        std::lock_guard lock(mutex_);
        keyboards_.insert(name);
    }
    void deny(const std::string& name, bool denied) {
        std::lock_guard lock(mutex_);
        if (denied) {
            denied_.insert(name);
        } else {
            denied_.erase(name);
        }
    }
    void hold(const std::string& name, KeyBits keys) {
        std::lock_guard lock(mutex_);
        held_[name] = keys;
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;
    std::set<std::string> keyboards_;
    std::set<std::string> denied_;
    std::map<std::string, KeyBits> held_;
    std::map<int, std::string> names_;
    std::vector<std::string> opened_;
};

struct Key {
    std::uint32_t vk;
    bool down;
    friend bool operator==(const Key&, const Key&) = default;
};
void PrintTo(const Key& k, std::ostream* os) {
    *os << std::hex << "0x" << k.vk << (k.down ? " down" : " up");
}

class EvdevTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumatap-input-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        capture_.reset();
        for (auto& [name, fd] : writers_) {
            ::close(fd);
        }
        fs::remove_all(folder_);
    }

    void start() {
        capture_->setAccessSink([this](Access access) {
            std::lock_guard lock(mutex_);
            access_.push_back(access);
            cv_.notify_all();
        });
        ASSERT_EQ(capture_->start([this](std::uint32_t vk, bool down) {
            std::lock_guard lock(mutex_);
            keys_.push_back({vk, down});
            cv_.notify_all();
        }),
                  KeyboardCapture::StartResult::Capturing);
        // The first report comes once the folder has been looked at.
        waitForAccess(1);
    }

    // A device node: a pipe this test holds both ends of, so it never sees end-of-file
    // until the device is unplugged.
    void plug(const std::string& name) {
        const std::string path = folder_ + '/' + name;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        writers_[name] = fd;
    }
    void unplug(const std::string& name) {
        ::unlink((folder_ + '/' + name).c_str());
        ::close(writers_[name]);
        writers_.erase(name);
    }
    void send(const std::string& name, std::vector<std::array<int, 3>> events) {
        std::vector<input_event> raw;
        for (const auto& [type, code, value] : events) {
            input_event ev{};
            ev.type = static_cast<std::uint16_t>(type);
            ev.code = static_cast<std::uint16_t>(code);
            ev.value = value;
            raw.push_back(ev);
        }
        const auto bytes = static_cast<ssize_t>(raw.size() * sizeof(input_event));
        ASSERT_EQ(::write(writers_[name], raw.data(), static_cast<std::size_t>(bytes)), bytes);
    }
    void tap(const std::string& name, int code) {
        send(name, {{EV_KEY, code, 1},
                    {EV_SYN, SYN_REPORT, 0},
                    {EV_KEY, code, 0},
                    {EV_SYN, SYN_REPORT, 0}});
    }

    // Keys seen until `last` arrives (included); a device's events arrive in order, so a
    // tap at the end shows that everything written before it on that device was read.
    std::vector<Key> keysUntil(Key last) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(cv_.wait_for(
            lock, kWait,
            [&] { return std::find(keys_.begin(), keys_.end(), last) != keys_.end(); }))
            << "no key " << last.vk;
        return std::exchange(keys_, {});
    }
    std::vector<Access> waitForAccess(std::size_t count) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(cv_.wait_for(lock, kWait, [&] { return access_.size() >= count; }));
        return access_;
    }

    // Descriptors of this process open on the node, other than the test's own.
    int readersOf(const std::string& name) {
        const std::string path = folder_ + '/' + name;
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = fs::read_symlink(entry.path(), error);
            const int fd = std::atoi(entry.path().filename().c_str());
            const bool own = writers_.contains(name) && writers_[name] == fd;
            if (!error && !own && (target == path || target == path + " (deleted)")) {
                ++count;
            }
        }
        return count;
    }
    bool closes(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (readersOf(name) > 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::string folder_;
    FakeDevices* devices_ = nullptr;
    std::unique_ptr<EvdevKeyboardCapture> capture_;
    std::map<std::string, int> writers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Key> keys_;
    std::vector<Access> access_;

    void makeCapture() {
        auto fake = std::make_unique<FakeDevices>();
        devices_ = fake.get();
        capture_ = std::make_unique<EvdevKeyboardCapture>(folder_, std::move(fake));
    }
};

TEST_F(EvdevTest, KeyDownsAndUpsOnlyWithTheirVirtualKeyCodes) {
    makeCapture();
    devices_->keyboard("event0");
    plug("event0");
    start();
    send("event0", {
                       {EV_MSC, MSC_SCAN, 0x1e},
                       {EV_KEY, KEY_A, 1},
                       {EV_SYN, SYN_REPORT, 0},
                       {EV_KEY, KEY_A, 2}, // autorepeat
                       {EV_KEY, KEY_A, 2},
                       {EV_KEY, KEY_A, 0},
                       {EV_KEY, BTN_LEFT, 1},    // past 255
                       {EV_KEY, KEY_MICMUTE, 1}, // no virtual-key code
                       {EV_KEY, KEY_LEFTSHIFT, 1},
                       {EV_KEY, KEY_RIGHTALT, 1},
                       {EV_KEY, KEY_LEFTSHIFT, 0},
                       {EV_KEY, KEY_RIGHTALT, 0},
                       {EV_LED, LED_CAPSL, 1},
                   });
    tap("event0", KEY_SPACE);
    EXPECT_EQ(keysUntil({0x20, false}), (std::vector<Key>{{0x41, true},
                                                          {0x41, false},
                                                          {0xA0, true},
                                                          {0xA5, true},
                                                          {0xA0, false},
                                                          {0xA5, false},
                                                          {0x20, true},
                                                          {0x20, false}}));
}

TEST_F(EvdevTest, OnlyKeyboardEventNodesAreKeptOpen) {
    makeCapture();
    devices_->keyboard("event2");
    devices_->keyboard("mouse0"); // would pass as a keyboard, but is no evdev node
    plug("event1");               // a mouse, say
    plug("event2");
    plug("mouse0");
    plug("event2-link");
    start();
    tap("event1", KEY_B);
    tap("event2", KEY_Q);
    EXPECT_EQ(keysUntil({0x51, false}), (std::vector<Key>{{0x51, true}, {0x51, false}}));
    auto opened = devices_->opened();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"event1", "event2"}));
    EXPECT_TRUE(closes("event1"));
    EXPECT_EQ(readersOf("event2"), 1);
}

TEST_F(EvdevTest, KeyboardsPluggedInAndRemovedWhileRunning) {
    makeCapture();
    devices_->keyboard("event3");
    start();

    plug("event3");
    send("event3", {{EV_KEY, KEY_LEFTSHIFT, 1}, {EV_SYN, SYN_REPORT, 0}});
    EXPECT_EQ(keysUntil({0xA0, true}), (std::vector<Key>{{0xA0, true}}));

    // Unplugged with Shift still down: nobody will ever see it come up, so it is let go.
    unplug("event3");
    EXPECT_EQ(keysUntil({0xA0, false}), (std::vector<Key>{{0xA0, false}}));
    EXPECT_TRUE(closes("event3"));

    // The kernel reuses the name for the next device.
    plug("event3");
    tap("event3", KEY_B);
    EXPECT_EQ(keysUntil({0x42, false}), (std::vector<Key>{{0x42, true}, {0x42, false}}));
}

struct FolderCase {
    const char* name;
    std::vector<std::string> keyboards;
    std::vector<std::string> others;
    std::vector<std::string> refused;
    Access access;
};
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstAccess : public EvdevTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FirstAccess, ByWhatTheFolderHolds) {
    const FolderCase& c = GetParam();
    makeCapture();
    for (const auto& name : c.keyboards) {
        devices_->keyboard(name);
        plug(name);
    }
    for (const auto& name : c.others) {
        plug(name);
    }
    for (const auto& name : c.refused) {
        devices_->keyboard(name);
        devices_->deny(name, true);
        plug(name);
    }
    start();
    EXPECT_EQ(waitForAccess(1), std::vector<Access>{c.access});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FirstAccess,
    ::testing::Values(
        FolderCase{"no devices at all", {}, {}, {}, Access::Granted},
        FolderCase{"a readable keyboard", {"event0"}, {}, {}, Access::Granted},
        FolderCase{"every node refused", {}, {}, {"event0", "event1"}, Access::Denied},
        FolderCase{"only a joystick readable", {}, {"event1"}, {"event0"}, Access::Denied},
        FolderCase{
            "one keyboard read, another refused", {"event2"}, {}, {"event0"}, Access::Granted}));

TEST_F(EvdevTest, AccessFollowsPermissionChangesAndUnplugging) {
    makeCapture();
    devices_->keyboard("event0");
    devices_->deny("event0", true);
    plug("event0");
    start();
    EXPECT_EQ(waitForAccess(1), std::vector<Access>{Access::Denied});

    // udev gives the node its group after creating it: the change of mode is the cue.
    devices_->deny("event0", false);
    ASSERT_EQ(::chmod((folder_ + "/event0").c_str(), 0660), 0);
    EXPECT_EQ(waitForAccess(2), (std::vector<Access>{Access::Denied, Access::Granted}));
    tap("event0", KEY_ESC);
    EXPECT_EQ(keysUntil({0x1B, false}), (std::vector<Key>{{0x1B, true}, {0x1B, false}}));

    // A refused node plugged in beside a keyboard that is read changes nothing; once that
    // keyboard is gone, no key is seen any more.
    devices_->deny("event5", true);
    plug("event5");
    ASSERT_EQ(::chmod((folder_ + "/event5").c_str(), 0660), 0);
    tap("event0", KEY_1);
    keysUntil({0x31, false});
    unplug("event0");
    EXPECT_EQ(waitForAccess(3),
              (std::vector<Access>{Access::Denied, Access::Granted, Access::Denied}));

    // A refused node that goes away takes the refusal with it.
    unplug("event5");
    EXPECT_EQ(waitForAccess(4), (std::vector<Access>{Access::Denied, Access::Granted,
                                                     Access::Denied, Access::Granted}));
}

// The only keyboard unplugged and plugged in again (a KVM switch, say): its new node is
// root's alone until udev gives it its group, and that moment must not pass for a denial,
// or the notice would flash in the settings window.
TEST_F(EvdevTest, AReplugIsNoDenialWhileUdevSetsTheNodeUp) {
    makeCapture();
    devices_->keyboard("event0");
    plug("event0");
    start();
    unplug("event0");
    ASSERT_TRUE(closes("event0"));

    devices_->deny("event0", true);
    plug("event0");
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    const auto tries = [this] {
        const auto opened = devices_->opened();
        return std::count(opened.begin(), opened.end(), "event0");
    };
    while (tries() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the new node was not tried";
        std::this_thread::sleep_for(5ms);
    }
    devices_->deny("event0", false);
    ASSERT_EQ(::chmod((folder_ + "/event0").c_str(), 0660), 0);
    tap("event0", KEY_W);
    EXPECT_EQ(keysUntil({0x57, false}), (std::vector<Key>{{0x57, true}, {0x57, false}}));
    EXPECT_EQ(waitForAccess(1), std::vector<Access>{Access::Granted});
}

TEST_F(EvdevTest, LostEventsAreReplacedByTheDeviceState) {
    makeCapture();
    devices_->keyboard("event0");
    plug("event0");
    start();
    send("event0", {{EV_KEY, KEY_A, 1}, {EV_KEY, KEY_D, 1}, {EV_SYN, SYN_REPORT, 0}});
    keysUntil({0x44, true});

    // The kernel's buffer overflowed: A came up and S went down meanwhile; what arrives
    // before the next report is a fragment and is skipped.
    KeyBits held;
    held[KEY_D] = true;
    held[KEY_S] = true;
    devices_->hold("event0", held);
    send("event0", {{EV_SYN, SYN_DROPPED, 0}, {EV_KEY, KEY_F, 1}, {EV_SYN, SYN_REPORT, 0}});
    tap("event0", KEY_Z);
    EXPECT_EQ(keysUntil({0x5A, false}),
              (std::vector<Key>{{0x41, false}, {0x53, true}, {0x5A, true}, {0x5A, false}}));
}

TEST_F(EvdevTest, AFolderThatCannotBeWatchedLeavesTheProgramWithoutKeys) {
    capture_ = std::make_unique<EvdevKeyboardCapture>(folder_ + "/missing",
                                                      std::make_unique<FakeDevices>());
    EXPECT_EQ(capture_->start([](std::uint32_t, bool) {}),
              KeyboardCapture::StartResult::Unavailable);
}

// The kernel's side, where no input device is at hand: what is not an evdev node is no
// keyboard and has no key state, and a node that cannot be opened says why.
TEST(SystemInputDevices, WhatIsNoInputDevice) {
    const auto devices = systemInputDevices();
    EXPECT_EQ(devices->open("/nonexistent/event0"), -ENOENT);
    for (const char* path : {"/dev/null", "/proc/self/status"}) {
        const int fd = devices->open(path);
        ASSERT_GE(fd, 0) << path;
        KeyBits down;
        EXPECT_FALSE(devices->isKeyboard(fd)) << path;
        EXPECT_FALSE(devices->keysDown(fd, down)) << path;
        ::close(fd);
    }
}

} // namespace
} // namespace lumatap::platform::evdev
