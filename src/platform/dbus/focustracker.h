#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumatap::platform::dbus {

// The accessibility bus's focus events folded into one answer: is the focused control a
// password field. A control that gains the focus has its role asked for; until the answer
// comes it counts as a password field, so a key typed right after a Tab into one cannot
// slip through. An answer that never comes (an error, a timeout) counts as no password.
// The focus is dropped when its control loses it, its window stops being active, or its
// program leaves the bus: keys typed into programs the bus does not know then show.
// Single-threaded; `changed` is called only when the answer turns.
class FocusTracker {
public:
    // Where an accessible object lives: its program's bus name and its object path.
    struct Object {
        QString app;
        QString path;
        friend bool operator==(const Object&, const Object&) = default;
    };

    // The AT-SPI role of a password text field.
    static constexpr std::uint32_t kPasswordTextRole = 40;

    explicit FocusTracker(std::function<void(bool password)> changed)
        : changed_(std::move(changed)) {}

    // A control gained the focus. Returns the ticket the role's answer must carry: only the
    // answer for the latest focus counts.
    std::uint64_t focused(const Object& object);
    void roleAnswered(std::uint64_t ticket, std::optional<std::uint32_t> role);
    void unfocused(const Object& object);
    void windowDeactivated(const QString& app);
    void appGone(const QString& app);

    bool password() const { return state_ == State::Asking || state_ == State::Password; }

private:
    enum class State { None, Asking, Password, Other };
    void set(State state);

    std::function<void(bool)> changed_;
    std::optional<Object> focus_;
    std::uint64_t ticket_ = 0;
    State state_ = State::None;
};

} // namespace lumatap::platform::dbus
