#pragma once
// Four lanes in plain C++, each operation computing what the SSE2 instruction of the same
// name in sse2x4.h does, lane for lane: round to nearest even, min and max returning their
// second operand on NaN, the integer conversions' 0x80000000 for what does not fit, 16-bit
// wrap-around. So the loops draw the same bits without vector units.

#include "render/simd/lane.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lumatap::render::simd {

struct Scalar4 {
    static constexpr int kLanes = 4;
    using Half = void;
    using Quad = Scalar4;

    struct M {
        bool v[4];
        LUMATAP_LANE friend bool any(M m) { return m.v[0] || m.v[1] || m.v[2] || m.v[3]; }
        LUMATAP_LANE friend bool all(M m) { return m.v[0] && m.v[1] && m.v[2] && m.v[3]; }
    };

    struct I {
        std::int32_t v[4];
        LUMATAP_LANE static I splat(std::int32_t a) { return {{a, a, a, a}}; }
        LUMATAP_LANE static I zero() { return {}; }
        LUMATAP_LANE static I load(const std::int32_t* p) {
            I r;
            std::memcpy(r.v, p, sizeof r.v);
            return r;
        }
        LUMATAP_LANE friend void store(std::int32_t* p, I a) { std::memcpy(p, a.v, sizeof a.v); }
        LUMATAP_LANE static I index() { return {{0, 1, 2, 3}}; }
        LUMATAP_LANE friend I operator+(I a, I b) {
            return each(a, b, [](std::int32_t x, std::int32_t y) {
                return static_cast<std::int32_t>(std::uint32_t(x) + std::uint32_t(y));
            });
        }
        LUMATAP_LANE friend I operator-(I a, I b) {
            return each(a, b, [](std::int32_t x, std::int32_t y) {
                return static_cast<std::int32_t>(std::uint32_t(x) - std::uint32_t(y));
            });
        }
        template <typename Op> static I each(I a, I b, Op op) {
            for (int i = 0; i < 4; ++i) {
                a.v[i] = op(a.v[i], b.v[i]);
            }
            return a;
        }
    };

    struct F {
        float v[4];
        LUMATAP_LANE static F splat(float a) { return {{a, a, a, a}}; }
        LUMATAP_LANE static F zero() { return {}; }
        LUMATAP_LANE static F index() { return {{0, 1, 2, 3}}; }
        LUMATAP_LANE static F load(const float* p) {
            F r;
            std::memcpy(r.v, p, sizeof r.v);
            return r;
        }
        LUMATAP_LANE friend void store(float* p, F a) { std::memcpy(p, a.v, sizeof a.v); }
        template <typename Op> static F each(F a, F b, Op op) {
            for (int i = 0; i < 4; ++i) {
                a.v[i] = op(a.v[i], b.v[i]);
            }
            return a;
        }
        template <typename Op> static M test(F a, F b, Op op) {
            return {
                {op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
        }
        LUMATAP_LANE friend F operator+(F a, F b) {
            return each(a, b, [](float x, float y) { return x + y; });
        }
        LUMATAP_LANE friend F operator-(F a, F b) {
            return each(a, b, [](float x, float y) { return x - y; });
        }
        LUMATAP_LANE friend F operator*(F a, F b) {
            return each(a, b, [](float x, float y) { return x * y; });
        }
        LUMATAP_LANE friend F operator/(F a, F b) {
            return each(a, b, [](float x, float y) { return x / y; });
        }
        LUMATAP_LANE friend F min(F a, F b) {
            return each(a, b, [](float x, float y) { return x < y ? x : y; });
        }
        LUMATAP_LANE friend F max(F a, F b) {
            return each(a, b, [](float x, float y) { return x > y ? x : y; });
        }
        LUMATAP_LANE friend F squareRoot(F a) {
            for (float& x : a.v) {
                x = std::sqrt(x);
            }
            return a;
        }
        LUMATAP_LANE friend F abs(F a) {
            for (float& x : a.v) {
                x = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7fffffffu);
            }
            return a;
        }
        LUMATAP_LANE friend M operator<(F a, F b) {
            return test(a, b, [](float x, float y) { return x < y; });
        }
        LUMATAP_LANE friend M operator<=(F a, F b) {
            return test(a, b, [](float x, float y) { return x <= y; });
        }
        LUMATAP_LANE friend M operator>=(F a, F b) {
            return test(a, b, [](float x, float y) { return x >= y; });
        }
        LUMATAP_LANE friend M operator==(F a, F b) {
            return test(a, b, [](float x, float y) { return x == y; });
        }
        LUMATAP_LANE friend F select(M m, F a, F b) {
            for (int i = 0; i < 4; ++i) {
                a.v[i] = m.v[i] ? a.v[i] : b.v[i];
            }
            return a;
        }
        // What does not fit an int32 (NaN too) converts to 0x80000000, as on the processor.
        LUMATAP_LANE static std::int32_t convert(float x, bool round) {
            if (!(x >= -2147483648.0f && x < 2147483648.0f)) {
                return INT32_MIN;
            }
            return static_cast<std::int32_t>(round ? std::nearbyint(x) : x);
        }
        LUMATAP_LANE friend I roundToInt(F a) {
            return {{convert(a.v[0], true), convert(a.v[1], true), convert(a.v[2], true),
                     convert(a.v[3], true)}};
        }
        LUMATAP_LANE friend I truncToInt(F a) {
            return {{convert(a.v[0], false), convert(a.v[1], false), convert(a.v[2], false),
                     convert(a.v[3], false)}};
        }
        LUMATAP_LANE static F fromInt(I a) {
            return {{float(a.v[0]), float(a.v[1]), float(a.v[2]), float(a.v[3])}};
        }
        // Four-lane only: lanes moved up by one (or two), zeros in; the last lane in all.
        LUMATAP_LANE friend F shiftUp1(F a) { return {{0, a.v[0], a.v[1], a.v[2]}}; }
        LUMATAP_LANE friend F shiftUp2(F a) { return {{0, 0, a.v[0], a.v[1]}}; }
        LUMATAP_LANE friend F broadcastLast(F a) { return splat(a.v[3]); }
        LUMATAP_LANE friend float firstLane(F a) { return a.v[0]; }
    };

    struct P {
        std::uint32_t v[4];
        LUMATAP_LANE static P zero() { return {}; }
        LUMATAP_LANE static P load(const std::uint32_t* p) {
            P r;
            std::memcpy(r.v, p, sizeof r.v);
            return r;
        }
        LUMATAP_LANE static P make(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint32_t d) {
            return {{a, b, c, d}};
        }
        LUMATAP_LANE friend void store(std::uint32_t* p, P a) { std::memcpy(p, a.v, sizeof a.v); }
        template <int K> LUMATAP_LANE friend std::uint32_t get(P a) { return a.v[K]; }
        LUMATAP_LANE friend bool isZero(P a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) == 0; }
        LUMATAP_LANE friend P operator|(P a, P b) {
            for (int i = 0; i < 4; ++i) {
                a.v[i] |= b.v[i];
            }
            return a;
        }
        // d = s + d * (255 - sa) / 255 per channel, rounded as Qt rounds, saturated.
        LUMATAP_LANE friend P blendOver(P s, P d) {
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t inv = 255 - (s.v[i] >> 24);
                std::uint32_t r = 0;
                for (int c = 0; c < 32; c += 8) {
                    std::uint32_t t = ((d.v[i] >> c) & 0xff) * inv + 128;
                    t = (t + (t >> 8)) >> 8;
                    const std::uint32_t sum = t + ((s.v[i] >> c) & 0xff);
                    r |= (sum > 255 ? 255 : sum) << c;
                }
                d.v[i] = r;
            }
            return d;
        }
        // Over a pixel that holds nothing the result is the source itself.
        LUMATAP_LANE friend P blendOverOrCopy(P s, P d) { return isZero(d) ? s : blendOver(s, d); }
        // (a * wa + b * wb + 128) / 256 per channel, in 16-bit lanes; weights per channel of
        // each pixel (wa[4 * pixel + channel]), or one pair for all.
        LUMATAP_LANE friend P lerp(P a, P b, const std::uint16_t* wa, const std::uint16_t* wb) {
            P r{};
            for (int i = 0; i < 4; ++i) {
                for (int c = 0; c < 4; ++c) {
                    const auto ca = static_cast<std::uint16_t>((a.v[i] >> (8 * c)) & 0xff);
                    const auto cb = static_cast<std::uint16_t>((b.v[i] >> (8 * c)) & 0xff);
                    const auto t = static_cast<std::uint16_t>(
                        static_cast<std::uint16_t>(ca * wa[4 * i + c]) +
                        static_cast<std::uint16_t>(cb * wb[4 * i + c]) + 128);
                    r.v[i] |= std::uint32_t(t >> 8) << (8 * c);
                }
            }
            return r;
        }
        LUMATAP_LANE friend P lerp(P a, P b, int wa, int wb) {
            std::uint16_t la[16];
            std::uint16_t lb[16];
            for (int i = 0; i < 16; ++i) {
                la[i] = static_cast<std::uint16_t>(wa);
                lb[i] = static_cast<std::uint16_t>(wb);
            }
            return lerp(a, b, la, lb);
        }
        // Lanes (0, 0, 1, 1) and (1, 1, 2, 2) of the pixels.
        LUMATAP_LANE friend P spread01(P a) { return {{a.v[0], a.v[0], a.v[1], a.v[1]}}; }
        LUMATAP_LANE friend P spread12(P a) { return {{a.v[1], a.v[1], a.v[2], a.v[2]}}; }
        // Each pixel's four channels as int32 lanes, and back with saturation to 0..255.
        LUMATAP_LANE friend void unpack(P a, I out[4]) {
            for (int i = 0; i < 4; ++i) {
                for (int c = 0; c < 4; ++c) {
                    out[i].v[c] = static_cast<std::int32_t>((a.v[i] >> (8 * c)) & 0xff);
                }
            }
        }
        LUMATAP_LANE static P pack(const I in[4]) {
            P r{};
            for (int i = 0; i < 4; ++i) {
                for (int c = 0; c < 4; ++c) {
                    const std::int32_t x = in[i].v[c];
                    r.v[i] |= std::uint32_t(x < 0 ? 0 : x > 255 ? 255 : x) << (8 * c);
                }
            }
            return r;
        }
    };

    // (a << 24) | (r << 16) | (g << 8) | b of the channels rounded to integers.
    LUMATAP_LANE static P fromRgba(F r, F g, F b, F a) {
        const I ri = roundToInt(r);
        const I gi = roundToInt(g);
        const I bi = roundToInt(b);
        const I ai = roundToInt(a);
        P p;
        for (int i = 0; i < 4; ++i) {
            p.v[i] = (std::uint32_t(ai.v[i]) << 24) | (std::uint32_t(ri.v[i]) << 16) |
                     (std::uint32_t(gi.v[i]) << 8) | std::uint32_t(bi.v[i]);
        }
        return p;
    }
    // x rounded after scaling by f, lane by lane.
    LUMATAP_LANE static I scaleRound(I x, F f) { return roundToInt(F::fromInt(x) * f); }
    // Table entries of four floats (r, g, b, a) at the indices, as lanes of each channel.
    LUMATAP_LANE static void gatherRgba(const float* table, I idx, F& r, F& g, F& b, F& a) {
        for (int i = 0; i < 4; ++i) {
            const float* e = table + 4 * static_cast<std::ptrdiff_t>(idx.v[i]);
            r.v[i] = e[0];
            g.v[i] = e[1];
            b.v[i] = e[2];
            a.v[i] = e[3];
        }
    }
    // table[idx] and table[idx + 1].
    LUMATAP_LANE static void gatherPairs(const float* table, I idx, F& lo, F& hi) {
        for (int i = 0; i < 4; ++i) {
            lo.v[i] = table[idx.v[i]];
            hi.v[i] = table[idx.v[i] + 1];
        }
    }
    LUMATAP_LANE static P gatherPixels(const std::uint32_t* table, I idx) {
        return {{table[idx.v[0]], table[idx.v[1]], table[idx.v[2]], table[idx.v[3]]}};
    }
    // float(u) + i * float(step) in lane i, four lanes from each running offset u, which
    // then moves on by four steps: the same lanes whatever the width.
    LUMATAP_LANE static F stepped(double& u, double step) {
        const F r =
            F::splat(static_cast<float>(u)) + F::index() * F::splat(static_cast<float>(step));
        u += 4 * step;
        return r;
    }
    LUMATAP_LANE static void quads(F a, F* out) { out[0] = a; }
};

} // namespace lumatap::render::simd
