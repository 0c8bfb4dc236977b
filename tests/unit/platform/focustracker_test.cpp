#include "platform/dbus/focustracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumatap::platform::dbus::FocusTracker;

namespace {

constexpr std::uint32_t kPassword = FocusTracker::kPasswordTextRole;
constexpr std::uint32_t kText = 61;

// One event of the accessibility bus, or an answer to a role question: "focus" and "blur"
// name the app and path; "role" answers the question of the focus step `ask` with `role`
// (none: an error or a timeout).
struct Event {
    const char* what;
    const char* app = "";
    const char* path = "";
    std::size_t ask = 0;
    std::optional<std::uint32_t> role = std::nullopt;
};

struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<bool> password; // after each event
};

} // namespace

TEST(FocusTracker, FollowsTheFocusToOneAnswer) {
    const Case cases[] = {
        {"a password field",
         {{"focus", ":1.3", "/7"}, {"role", "", "", 0, kPassword}},
         {true, true}},
        {"an ordinary field: hidden only while asking",
         {{"focus", ":1.3", "/9"}, {"role", "", "", 0, kText}},
         {true, false}},
        {"no answer counts as no password",
         {{"focus", ":1.3", "/9"}, {"role", "", "", 0, std::nullopt}},
         {true, false}},
        {"back and forth",
         {{"focus", ":1.3", "/9"},
          {"role", "", "", 0, kText},
          {"blur", ":1.3", "/9"},
          {"focus", ":1.3", "/7"},
          {"role", "", "", 3, kPassword},
          {"blur", ":1.3", "/7"},
          {"focus", ":1.3", "/9"},
          {"role", "", "", 6, kText}},
         {true, false, false, true, true, false, true, false}},
        {"a late answer about the previous focus is ignored",
         {{"focus", ":1.3", "/7"},
          {"focus", ":1.4", "/2"},
          {"role", "", "", 0, kPassword},
          {"role", "", "", 1, kText}},
         {true, true, true, false}},
        {"the old control's blur after the new focus changes nothing",
         {{"focus", ":1.3", "/7"},
          {"role", "", "", 0, kPassword},
          {"focus", ":1.4", "/2"},
          {"blur", ":1.3", "/7"},
          {"role", "", "", 2, kText}},
         {true, true, true, true, false}},
        {"the window of the password field deactivated",
         {{"focus", ":1.3", "/7"}, {"role", "", "", 0, kPassword}, {"deactivate", ":1.3"}},
         {true, true, false}},
        {"another program's window deactivated",
         {{"focus", ":1.3", "/7"}, {"role", "", "", 0, kPassword}, {"deactivate", ":1.5"}},
         {true, true, true}},
        {"the program left the bus while asking",
         {{"focus", ":1.3", "/7"}, {"gone", ":1.3"}, {"role", "", "", 0, kPassword}},
         {true, false, false}},
    };
    for (const Case& c : cases) {
        std::vector<bool> changes;
        FocusTracker tracker([&](bool password) { changes.push_back(password); });
        std::vector<std::uint64_t> tickets(c.events.size());
        std::vector<bool> after;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            const FocusTracker::Object object{QString::fromLatin1(e.app),
                                              QString::fromLatin1(e.path)};
            const std::string what = e.what;
            if (what == "focus") {
                tickets[i] = tracker.focused(object);
            } else if (what == "blur") {
                tracker.unfocused(object);
            } else if (what == "role") {
                tracker.roleAnswered(tickets[e.ask], e.role);
            } else if (what == "deactivate") {
                tracker.windowDeactivated(object.app);
            } else if (what == "gone") {
                tracker.appGone(object.app);
            }
            after.push_back(tracker.password());
        }
        EXPECT_EQ(after, c.password) << c.name;
        // The sink hears each turn once.
        std::vector<bool> turns;
        bool last = false;
        for (bool p : after) {
            if (p != last) {
                turns.push_back(p);
            }
            last = p;
        }
        EXPECT_EQ(changes, turns) << c.name;
    }
}
