#pragma once

// What a style's random draws look like over many presses, without replaying the order in
// which it draws them: each value stays in its range and, over enough presses, comes close
// to both ends of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace lumatap::overlay::testing {

class Spread {
public:
    // Values in [lo, hi); `reach` is how close to each end the draws must come, as a share
    // of the range.
    Spread(std::string what, double lo, double hi, double reach = 0.05)
        : what_(std::move(what))
        , lo_(lo)
        , hi_(hi)
        , reach_(reach) {}
    Spread(const Spread&) = delete;
    Spread& operator=(const Spread&) = delete;
    ~Spread() {
        EXPECT_LE(least_ - lo_, reach_ * (hi_ - lo_)) << what_ << " never comes near " << lo_;
        EXPECT_LE(hi_ - most_, reach_ * (hi_ - lo_)) << what_ << " never comes near " << hi_;
    }

    void add(double v) {
        EXPECT_GE(v, lo_) << what_;
        EXPECT_LT(v, hi_) << what_;
        least_ = std::min(least_, v);
        most_ = std::max(most_, v);
    }

private:
    std::string what_;
    double lo_;
    double hi_;
    double reach_;
    double least_ = std::numeric_limits<double>::infinity();
    double most_ = -std::numeric_limits<double>::infinity();
};

} // namespace lumatap::overlay::testing
