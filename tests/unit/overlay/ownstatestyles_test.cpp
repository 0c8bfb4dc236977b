// Behaviours every registered own-state style shares, one table over the styles.
#include "stylecanvas.h"

#include "overlay/catalogue.h"
#include "overlay/random.h"
#include "overlay/styles/blossom.h"
#include "overlay/styles/catpaw.h"
#include "overlay/styles/sapling.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumatap::overlay::styles {
namespace {

using testing::StyleCanvas;

struct StyleCase {
    const char* id;
    std::size_t cap;
    double life;
    std::function<std::size_t(const Style&)> count;
    bool themeHue; // coloured by the theme's hues, not only its glow factor
    double age;    // a moment at which every part of it shows
};

template <typename S> std::function<std::size_t(const Style&)> counter() {
    return [](const Style& s) {
        const auto& style = dynamic_cast<const S&>(s);
        if constexpr (std::is_same_v<S, BlossomStyle>) {
            return style.blossoms().size();
        } else if constexpr (std::is_same_v<S, SaplingStyle>) {
            return style.saplings().size();
        } else {
            return style.paws().size();
        }
    };
}

const StyleCase kStyles[] = {
    {"blossom", BlossomStyle::MAX, BlossomStyle::LIFE, counter<BlossomStyle>(), false, 0.1},
    {"sapling", SaplingStyle::MAX, SaplingStyle::LIFE, counter<SaplingStyle>(), false, 0.8},
    {"catpaw", CatPawStyle::MAX_PAWS, CatPawStyle::LIFETIME, counter<CatPawStyle>(), true, 0.4},
};

// The style as the program registers it.
std::unique_ptr<Style> make(const char* id, Random& random) {
    const StyleEntry* entry = findStyle(builtinStyles(), QString::fromLatin1(id));
    if (entry == nullptr) {
        ADD_FAILURE() << id << " is not registered";
        return nullptr;
    }
    return entry->make(random);
}

class Styles : public ::testing::Test {
protected:
    // The style as registered, with one press at `pos` at time 0.
    std::unique_ptr<Style> pressed(const StyleCase& c, double pos) {
        seeded = Random(5);
        auto style = make(c.id, seeded);
        style->spawn(pos, 0, 0.9, false);
        return style;
    }

    Random seeded{5};
    StyleCanvas canvas;
};

TEST_F(Styles, AFullStyleDropsNewPressesUntilItsOldestHasLived) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.id);
        Random random(3);
        auto style = make(c.id, random);
        ASSERT_TRUE(style);
        for (std::size_t i = 0; i <= c.cap; ++i) {
            style->spawn(0.1 * (i % 10), 0.01 * static_cast<double>(i), 0.8, i % 3 == 0);
        }
        EXPECT_EQ(c.count(*style), c.cap);
        // Kept while younger than its life, dropped once it has lived it.
        style->prune(c.life - 1e-9);
        EXPECT_EQ(c.count(*style), c.cap);
        style->prune(c.life);
        EXPECT_EQ(c.count(*style), c.cap - 1);
        style->spawn(0.5, c.life, 0.8, false);
        EXPECT_EQ(c.count(*style), c.cap);
        style->clear();
        EXPECT_EQ(c.count(*style), 0u);
    }
}

TEST_F(Styles, NothingAliveDrawsNothing) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.id);
        Random random(3);
        auto style = make(c.id, random);
        EXPECT_EQ(probe::litPixels(canvas.draw(*style, 1)), 0) << "empty";
        style->spawn(0.5, 1, 0.9, false);
        EXPECT_GT(probe::litPixels(canvas.draw(*style, 1 + c.age)), 0);
        // Not yet pruned but over its life, or pressed after the frame's time.
        EXPECT_EQ(probe::litPixels(canvas.draw(*style, 1 + c.life)), 0) << "expired";
        EXPECT_EQ(probe::litPixels(canvas.draw(*style, 0.99)), 0) << "in the future";
    }
}

TEST_F(Styles, SpaceIsAnOrdinaryKey) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.id);
        Random r1(11);
        Random r2(11);
        auto space = make(c.id, r1);
        auto letter = make(c.id, r2);
        space->spawn(0.5, 0, 0.9, true);
        letter->spawn(0.5, 0, 0.9, false);
        const QImage a = canvas.draw(*space, c.age);
        EXPECT_EQ(probe::maxDifference(a, canvas.draw(*letter, c.age)), 0);
    }
}

TEST_F(Styles, GlowPassesStopAtTheThreshold) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.id);
        const auto style = pressed(c, 0.4);
        const QImage none = canvas.draw(*style, c.age, {.glow = 0});
        EXPECT_EQ(probe::maxDifference(canvas.draw(*style, c.age, {.glow = 0.05}), none), 0);
        const QImage some = canvas.draw(*style, c.age, {.glow = 0.06});
        EXPECT_GT(probe::litPixels(some), probe::litPixels(none));
    }
}

TEST_F(Styles, ThemeHueColoursOnlyTheStylesThatUseIt) {
    // Spectral and aurora share a glow factor and differ in hue.
    const themes::Theme& spectral = testing::builtinTheme("spectral");
    const themes::Theme& aurora = testing::builtinTheme("aurora");
    themes::Theme brighterGlow = spectral;
    brighterGlow.glow = 1.4;
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.id);
        const auto style = pressed(c, 0.6);
        const QImage base = canvas.draw(*style, c.age, {.theme = &spectral});
        EXPECT_EQ(probe::maxDifference(canvas.draw(*style, c.age, {.theme = &aurora}), base) > 0,
                  c.themeHue);
        // Every style widens its glow with the theme's glow factor.
        EXPECT_GT(probe::litPixels(canvas.draw(*style, c.age, {.theme = &brighterGlow})),
                  probe::litPixels(base));
    }
}

TEST_F(Styles, DepthFollowsTheHeightSetting) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.id);
        const auto style = pressed(c, 0.5);
        const int full = StyleCanvas::deepestRow(canvas.draw(*style, c.age, {.glow = 0}));
        const int half =
            StyleCanvas::deepestRow(canvas.draw(*style, c.age, {.glow = 0, .heightScale = 0.5}));
        EXPECT_GT(full, 40);
        EXPECT_NEAR(half, full / 2.0, 0.1 * full);
    }
}

} // namespace
} // namespace lumatap::overlay::styles
