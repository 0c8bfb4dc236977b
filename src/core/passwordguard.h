#pragma once

#include <atomic>

namespace lumatap {

// Whether key-downs are kept off the band and silent because a password field has the
// focus. Two writers on two threads (the `hidePasswords` switch on the main thread, the
// focus watcher on its own) each own one bit of a single atomic, so the key road decides
// with one load.
class PasswordGuard {
public:
    void setEnabled(bool on) { set(kEnabled, on); }
    void setPasswordFocus(bool focused) { set(kFocus, focused); }

    bool enabled() const { return (state_.load(std::memory_order_relaxed) & kEnabled) != 0; }
    bool passwordFocus() const { return (state_.load(std::memory_order_relaxed) & kFocus) != 0; }
    // The key road's question: switched on and a password field focused.
    bool hiding() const { return state_.load(std::memory_order_relaxed) == (kEnabled | kFocus); }

private:
    static constexpr unsigned kEnabled = 1;
    static constexpr unsigned kFocus = 2;

    void set(unsigned bit, bool on) {
        if (on) {
            state_.fetch_or(bit, std::memory_order_relaxed);
        } else {
            state_.fetch_and(~bit, std::memory_order_relaxed);
        }
    }

    std::atomic<unsigned> state_{kEnabled};
};

} // namespace lumatap
