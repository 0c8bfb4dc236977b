// The renderer's pixel loops, each written once against a lane type L (scalar4.h has the
// vocabulary). kernels.cpp includes this file once for the default instruction set and once
// compiled for AVX2, and instantiates the loops for each lane type. No include guard, and
// nothing but templates: every inclusion is its own set of loops.

// Blending ---------------------------------------------------------------------------------

// Source-over of colours (lanes of r, g, b, a, premultiplied 0..255), each times its
// coverage f, onto kLanes pixels; rounded as Qt rounds. Always inlined: passed in registers,
// not spilled, in every loop.
template <class L>
[[gnu::always_inline]] inline void blend(std::uint32_t* dst, typename L::F f, typename L::F r,
                                         typename L::F g, typename L::F b, typename L::F a) {
    using P = typename L::P;
    store(dst, blendOverOrCopy(L::fromRgba(f * r, f * g, f * b, f * a), P::load(dst)));
}

// The entry of a table of last + 1 at offset t: max before min, with the offset first, so a
// NaN offset reads the first entry.
template <class L>
[[gnu::always_inline]] inline typename L::I tableIndex(typename L::F t, float last) {
    using F = typename L::F;
    const F at = t * F::splat(last) + F::splat(0.5f);
    return truncToInt(min(max(at, F::zero()), F::splat(last)));
}

// A wider lane type ends a row in four lanes, as a narrower processor does.
template <class L> constexpr bool kHasHalf = !std::is_void_v<typename L::Half>;

// Spans ------------------------------------------------------------------------------------

// The run of lanes; the rest of the row, one pixel at a time, is the caller's.
template <class L>
[[gnu::always_inline]] inline int solidRun(std::uint32_t* dst, const float* cover, int x, int x1,
                                           const float colour[4]) {
    using F = typename L::F;
    const F cr = F::splat(colour[0]);
    const F cg = F::splat(colour[1]);
    const F cb = F::splat(colour[2]);
    const F ca = F::splat(colour[3]);
    const F least = F::splat(kLeastCover);
    for (; x + L::kLanes <= x1; x += L::kLanes) {
        const F f = F::load(cover + x);
        if (any(f >= least)) {
            blend<L>(dst + x, f, cr, cg, cb, ca);
        }
    }
    if constexpr (kHasHalf<L>) {
        x = solidRun<typename L::Half>(dst, cover, x, x1, colour);
    }
    return x;
}

template <class L>
[[gnu::always_inline]] inline int columnRun(std::uint32_t* dst, const float* cover, int x, int x1,
                                            const float* const channels[4]) {
    using F = typename L::F;
    const F least = F::splat(kLeastCover);
    for (; x + L::kLanes <= x1; x += L::kLanes) {
        const F f = F::load(cover + x);
        if (any(f >= least)) {
            blend<L>(dst + x, f, F::load(channels[0] + x), F::load(channels[1] + x),
                     F::load(channels[2] + x), F::load(channels[3] + x));
        }
    }
    if constexpr (kHasHalf<L>) {
        x = columnRun<typename L::Half>(dst, cover, x, x1, channels);
    }
    return x;
}

// Offset t at pixel x, stepping gx a pixel; left where the loop stopped.
template <class L>
[[gnu::always_inline]] inline int linearRun(std::uint32_t* dst, const float* cover, int x, int x1,
                                            double& t, double gx, const Lookup& lookup) {
    using F = typename L::F;
    const F least = F::splat(kLeastCover);
    const auto last = static_cast<float>(lookup.size - 1);
    for (; x + L::kLanes <= x1; x += L::kLanes) {
        const F at = L::stepped(t, gx);
        const F f = F::load(cover + x);
        if (!any(f >= least)) {
            continue;
        }
        F r, g, b, a;
        L::gatherRgba(lookup.table, tableIndex<L>(at, last), r, g, b, a);
        blend<L>(dst + x, f, r, g, b, a);
    }
    if constexpr (kHasHalf<L>) {
        x = linearRun<typename L::Half>(dst, cover, x, x1, t, gx, lookup);
    }
    return x;
}

// (ux, uy): the user-space offset of pixel x from the centre, stepped by (sx, sy) a pixel
// and left where the loop stopped; `inv` one over the radius.
template <class L>
[[gnu::always_inline]] inline int radialRun(std::uint32_t* dst, const float* cover, int x, int x1,
                                            double& ux, double& uy, double sx, double sy, float inv,
                                            const Lookup& lookup) {
    using F = typename L::F;
    using P = typename L::P;
    const F least = F::splat(kLeastCover);
    const F one = F::splat(1.0f);
    const F invRadius = F::splat(inv);
    const auto last = static_cast<float>(lookup.size - 1);
    for (; x + L::kLanes <= x1; x += L::kLanes) {
        const F px = L::stepped(ux, sx);
        const F py = L::stepped(uy, sy);
        const F f = F::load(cover + x);
        if (!any(f >= least)) {
            continue;
        }
        const auto idx = tableIndex<L>(squareRoot(px * px + py * py) * invRadius, last);
        if (all(f == one)) {
            // Wholly covered: the entries as pixels already (packTable), one gather.
            store(dst + x, blendOverOrCopy(L::gatherPixels(lookup.packed, idx), P::load(dst + x)));
            continue;
        }
        F r, g, b, a;
        L::gatherRgba(lookup.table, idx, r, g, b, a);
        blend<L>(dst + x, f, r, g, b, a);
    }
    if constexpr (kHasHalf<L>) {
        x = radialRun<typename L::Half>(dst, cover, x, x1, ux, uy, sx, sy, inv, lookup);
    }
    return x;
}

// A pixel's blend after the lanes, when it is covered at all.
[[gnu::always_inline]] inline void blendCovered(std::uint32_t& dst, const float colour[4],
                                                float f) {
    if (f >= kLeastCover) {
        dst = blendColour(dst, colour, f);
    }
}

// Calls row(y, dst, cover, x0, x1) for each row of the shape that holds coverage between the
// columns: dst and cover indexed by device column. Under a radial gradient (group 8) a row's
// run is widened to whole groups of eight where the box allows: the widest lanes then take
// it all, with no tail of pixels each costing a square root and a look-up. (Narrow runs in
// one colour would only gain work: the equalizer's bars.)
template <typename Row>
[[gnu::always_inline]] inline void eachRow(const Spans& spans, int group, Row row) {
    Coverage& coverage = *spans.coverage;
    const float* cover = coverage.cover() - coverage.left();
    for (int r = 0; r < coverage.height(); ++r) {
        int lo = 0;
        int end = 0;
        if (!coverage.row(r, lo, end)) {
            continue;
        }
        if (group > 1) {
            coverage.widen(lo, end, group);
        }
        const int x0 = std::max(spans.colFrom, coverage.left() + lo);
        const int x1 = std::min(spans.colTo, coverage.left() + end);
        if (x0 < x1) {
            const int y = coverage.top() + r;
            row(y, spans.bits + y * spans.stride, cover, x0, x1);
        }
    }
}

template <class L> void solidSpans(const Spans& spans, const float colour[4]) {
    eachRow(spans, 1, [&](int, std::uint32_t* dst, const float* cover, int x0, int x1) {
        for (int x = solidRun<L>(dst, cover, x0, x1, colour); x < x1; ++x) {
            blendCovered(dst[x], colour, cover[x]);
        }
    });
}

template <class L>
void rowSpans(const Spans& spans, const Gradient& gradient, const Gradient::Ramp& ramp) {
    eachRow(spans, 1, [&](int y, std::uint32_t* dst, const float* cover, int x0, int x1) {
        float colour[4];
        gradient.premultipliedAt(ramp.gy * (y + 0.5) + ramp.g0 + ramp.gx * (x0 + 0.5), colour);
        for (int x = solidRun<L>(dst, cover, x0, x1, colour); x < x1; ++x) {
            blendCovered(dst[x], colour, cover[x]);
        }
    });
}

template <class L> void columnSpans(const Spans& spans, const float* const channels[4]) {
    eachRow(spans, 1, [&](int, std::uint32_t* dst, const float* cover, int x0, int x1) {
        for (int x = columnRun<L>(dst, cover, x0, x1, channels); x < x1; ++x) {
            const float c[4] = {channels[0][x], channels[1][x], channels[2][x], channels[3][x]};
            blendCovered(dst[x], c, cover[x]);
        }
    });
}

template <class L>
void linearSpans(const Spans& spans, const Lookup& lookup, const Gradient::Ramp& ramp) {
    eachRow(spans, 1, [&](int y, std::uint32_t* dst, const float* cover, int x0, int x1) {
        double t = ramp.gy * (y + 0.5) + ramp.g0 + ramp.gx * (x0 + 0.5);
        int x = x0;
        if (lookup.table != nullptr) {
            x = linearRun<L>(dst, cover, x, x1, t, ramp.gx, lookup);
        }
        for (; x < x1; ++x, t += ramp.gx) {
            if (cover[x] >= kLeastCover) {
                float colour[4];
                lookup.colourAt(t, colour);
                dst[x] = blendColour(dst[x], colour, cover[x]);
            }
        }
    });
}

template <class L>
void radialSpans(const Spans& spans, const Lookup& lookup, const QTransform& toUser) {
    const QPointF c = lookup.gradient->start();
    const double radius = lookup.gradient->radius();
    const double sx = toUser.m11();
    const double sy = toUser.m12();
    const auto inv = static_cast<float>(1 / radius);
    eachRow(spans, 8, [&](int y, std::uint32_t* dst, const float* cover, int x0, int x1) {
        const QPointF u0 = toUser.map(QPointF(x0 + 0.5, y + 0.5)) - c;
        double ux = u0.x();
        double uy = u0.y();
        int x = x0;
        if (lookup.table != nullptr) {
            x = radialRun<L>(dst, cover, x, x1, ux, uy, sx, sy, inv, lookup);
        }
        for (; x < x1; ++x, ux += sx, uy += sy) {
            if (cover[x] >= kLeastCover) {
                float colour[4];
                lookup.colourAt(std::sqrt(ux * ux + uy * uy) / radius, colour);
                dst[x] = blendColour(dst[x], colour, cover[x]);
            }
        }
    });
}

template <class L> void packTable(const float* table, int n, std::uint32_t* out) {
    using F = typename L::F;
    using I = typename L::I;
    int i = 0;
    for (; i + L::kLanes <= n; i += L::kLanes) {
        F r, g, b, a;
        L::gatherRgba(table, I::index() + I::splat(i), r, g, b, a);
        store(out + i, L::fromRgba(r, g, b, a));
    }
    if constexpr (kHasHalf<L>) {
        packTable<typename L::Half>(table + 4 * i, n - i, out + i);
        return;
    }
    for (; i < n; ++i) {
        const float* e = table + 4 * i;
        const auto channel = [](float v, int shift) {
            return std::uint32_t(Scalar4::F::convert(v, true)) << shift;
        };
        out[i] = channel(e[3], 24) | channel(e[0], 16) | channel(e[1], 8) | channel(e[2], 0);
    }
}

// Coverage ---------------------------------------------------------------------------------

// Four deltas at a time: a prefix sum in the vector, plus what came before them; the rest one
// by one.
template <class L> void sumRow(float* acc, float* cover, int i, int end, float opacity) {
    using F = typename L::F;
    static_assert(L::kLanes == 4, "the prefix sums take four lanes");
    const F one = F::splat(1.0f);
    const F alpha = F::splat(opacity);
    F carry = F::zero();
    for (; i + 4 <= end; i += 4) {
        F v = F::load(acc + i);
        v = v + shiftUp1(v);
        v = v + shiftUp2(v);
        v = v + carry;
        carry = broadcastLast(v);
        store(acc + i, F::zero());
        store(cover + i, min(one, abs(v)) * alpha);
    }
    float sum = firstLane(carry);
    for (; i < end; ++i) {
        sum += acc[i];
        acc[i] = 0;
        cover[i] = std::min(1.0f, std::abs(sum)) * opacity;
    }
}

// A disc's edge pixels: each one's share of the half-plane tangent to the circle nearest
// its centre, less the arc's bulge. Across the pixel the tangent's normal (a, b), a >= b,
// projects to a trapezoid: quadratic ramps of width b at either end of a linear part, u
// measured from the far corner.
template <class L> void discEdge(const DiscEdge& e, float* cover, int n) {
    using F = typename L::F;
    const F lane = F::index();
    const F dy = F::splat(e.dy);
    const F ady = abs(dy);
    const F zero = F::zero();
    const F one = F::splat(1);
    const F half = F::splat(0.5f);
    const F two = F::splat(2);
    for (int i = 0; i < n; i += L::kLanes) {
        const F dx = F::splat(e.dx0) + (F::splat(float(i)) + lane);
        const F adx = abs(dx);
        const F d = squareRoot(dx * dx + dy * dy);
        const F inv = one / d;
        const F a = max(adx, ady) * inv;
        const F b = min(adx, ady) * inv;
        const F ab = a + b;
        const F u = ((F::splat(e.r) - d) - F::splat(e.bulge) / (a * a)) + half * ab;
        const F twoAb = (two * a) * b;
        const F v = ab - u;
        const F low = (u * u) / twoAb;
        const F mid = (u - half * b) / a;
        const F high = one - (v * v) / twoAb;
        F c = select(u <= a, mid, high);
        c = select(u < b, low, c);
        c = select(u >= ab, one, c);
        c = select(u <= zero, zero, c);
        store(cover + i, c * F::splat(e.opacity));
    }
}

// Compositing ------------------------------------------------------------------------------

// s over d for one pixel: the lanes' arithmetic.
inline std::uint32_t blendPixel(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t inv = 255 - (s >> 24);
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        std::uint32_t t = ((d >> c) & 0xff) * inv + 128;
        t = (t + (t >> 8)) >> 8;
        r |= std::min<std::uint32_t>(255, t + ((s >> c) & 0xff)) << c;
    }
    return r;
}

// (a wa + b wb + 128) / 256 per channel.
inline std::uint32_t lerpPixel(std::uint32_t a, std::uint32_t b, int wa, int wb) {
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        const auto ca = static_cast<int>((a >> c) & 0xff);
        const auto cb = static_cast<int>((b >> c) & 0xff);
        r |= static_cast<std::uint32_t>((ca * wa + cb * wb + 128) >> 8) << c;
    }
    return r;
}

template <class L> void overAndClear(std::uint32_t* dst, std::uint32_t* src, int w) {
    using P = typename L::P;
    int x = 0;
    for (; x + L::kLanes <= w; x += L::kLanes) {
        const P s = P::load(src + x);
        if (isZero(s)) {
            continue; // nothing drawn here: nothing to add, nothing to clear
        }
        store(dst + x, blendOver(s, P::load(dst + x)));
        store(src + x, P::zero());
    }
    for (; x < w; ++x) {
        if (src[x] != 0) {
            dst[x] = blendPixel(src[x], dst[x]);
            src[x] = 0;
        }
    }
}

template <class L> int nextLit(const std::uint32_t* row, int from, int to) {
    using P = typename L::P;
    int x = from;
    for (; x + L::kLanes <= to; x += L::kLanes) {
        if (!isZero(P::load(row + x))) {
            break;
        }
    }
    while (x < to && row[x] == 0) {
        ++x;
    }
    return x;
}

// Between the centres of scratch pixels i and i + 1 lie the k target pixels from
// (i - origin) k + k / 2 on; pixel j of them takes phase[j] / 256 of pixel i + 1. Four target
// pixels at a time: at half resolution two scratch intervals, from a quarter on one.
template <class L> void scaleRow(const ScaleRow& job) {
    using Q = typename L::Quad;
    using P = typename Q::P;
    const std::uint32_t* row = job.row;
    const int k = job.k;
    // At half resolution, the weights of two target pixels repeat: a, then b, twice.
    std::uint16_t halfLeft[16];
    std::uint16_t halfRight[16];
    if (k == 2) {
        for (int lane = 0; lane < 16; ++lane) {
            const int phase = job.phase[(lane / 4) % 2];
            halfLeft[lane] = static_cast<std::uint16_t>(256 - phase);
            halfRight[lane] = static_cast<std::uint16_t>(phase);
        }
    }
    for (int i = job.first - 1; i <= job.last; ++i) {
        if (row[i] == 0 && row[i + 1] == 0) {
            // A gap inside the run (the middle of a ring): on to the interval that reaches
            // the next pixel holding something.
            i = nextLit<Q>(row, i + 2, job.last + 1) - 2;
            continue;
        }
        if (k == 2 && i + 2 <= job.last) {
            const int base = (i - job.originX) * 2 + 1;
            if (base >= job.x0 && base + 4 <= job.x1) {
                const P v = P::load(row + i);
                const P a = spread01(v);
                const P b = spread12(v);
                if (!isZero(a | b)) {
                    store(job.out + base, lerp(a, b, halfLeft, halfRight));
                }
                ++i; // and the loop's own step: two intervals
                continue;
            }
        }
        const std::uint32_t a = row[i];
        const std::uint32_t b = row[i + 1];
        if ((a | b) == 0) {
            continue;
        }
        const int base = (i - job.originX) * k + k / 2;
        int j = 0;
        if (k >= 4 && base >= job.x0 && base + k <= job.x1) {
            const P va = P::make(a, a, a, a);
            const P vb = P::make(b, b, b, b);
            for (; j < k; j += 4) {
                store(job.out + base + j, lerp(va, vb, job.left + 4 * j, job.right + 4 * j));
            }
        }
        for (; j < k; ++j) {
            const int x = base + j;
            if (x >= job.x0 && x < job.x1) {
                const int phase = job.phase[j];
                job.out[x] = lerpPixel(a, b, 256 - phase, phase);
            }
        }
    }
}

template <class L>
void blendScaledRow(std::uint32_t* d, const std::uint32_t* r0, const std::uint32_t* r1, int x,
                    int x1, int wa, int wb) {
    using P = typename L::P;
    for (; x + L::kLanes <= x1; x += L::kLanes) {
        const P a = P::load(r0 + x);
        const P b = P::load(r1 + x);
        if (isZero(a | b)) {
            continue;
        }
        // Over nothing the result is the source itself; a glow mostly lands on bare band.
        store(d + x, blendOverOrCopy(lerp(a, b, wa, wb), P::load(d + x)));
    }
    for (; x < x1; ++x) {
        if ((r0[x] | r1[x]) != 0) {
            d[x] = blendPixel(lerpPixel(r0[x], r1[x], wa, wb), d[x]);
        }
    }
}

// Soft shapes ------------------------------------------------------------------------------

template <class L>
[[gnu::always_inline]] inline int softRun(std::uint32_t* dst, int x, int to, int from,
                                          const float* across, std::size_t n, const float down[4]) {
    using F = typename L::F;
    const float* ar = across;
    const float* ag = across + n;
    const float* ab = across + 2 * n;
    const float* aa = across + 3 * n;
    const F one = F::splat(1);
    const F half = F::splat(0.5f);
    const F dr = F::splat(down[0]);
    const F dg = F::splat(down[1]);
    const F db = F::splat(down[2]);
    const F da = F::splat(down[3]);
    for (; x + L::kLanes <= to; x += L::kLanes) {
        const auto i = static_cast<std::size_t>(x - from);
        const F ca = F::load(aa + i) * da;
        if (!any(ca >= half)) {
            continue; // below half a level: nothing shows
        }
        blend<L>(dst + x, one, F::load(ar + i) * dr, F::load(ag + i) * dg, F::load(ab + i) * db,
                 ca);
    }
    if constexpr (kHasHalf<L>) {
        x = softRun<typename L::Half>(dst, x, to, from, across, n, down);
    }
    return x;
}

template <class L>
[[gnu::always_inline]] inline int softDiscRun(std::uint32_t* dst, int x, int right, float cx,
                                              float dy2, float steps, float last,
                                              const float* table, const float colour[4]) {
    using F = typename L::F;
    const F cr = F::splat(colour[0]);
    const F cg = F::splat(colour[1]);
    const F cb = F::splat(colour[2]);
    const F ca = F::splat(colour[3]);
    const F lane = F::index() + F::splat(0.5f);
    const F half = F::splat(0.5f);
    for (; x + L::kLanes <= right + 1; x += L::kLanes) {
        const F dx = (F::splat(float(x)) + lane) - F::splat(cx);
        const F u = min(squareRoot(dx * dx + F::splat(dy2)) * F::splat(steps), F::splat(last));
        const auto i = truncToInt(u);
        const F frac = u - F::fromInt(i);
        F lo, hi;
        L::gatherPairs(table, i, lo, hi);
        const F f = lo + frac * (hi - lo);
        if (!any(f * ca >= half)) {
            continue;
        }
        blend<L>(dst + x, f, cr, cg, cb, ca);
    }
    if constexpr (kHasHalf<L>) {
        x = softDiscRun<typename L::Half>(dst, x, right, cx, dy2, steps, last, table, colour);
    }
    return x;
}

// Blur ---------------------------------------------------------------------------------

// Up to four rows of the buffer, read and written at position p as one pixel of each.
template <class Q> struct Rows {
    using P = typename Q::P;
    std::uint32_t* const* row;
    int count;
    LUMATAP_LANE P read(int p) const {
        return P::make(row[0][p], count > 1 ? row[1][p] : 0, count > 2 ? row[2][p] : 0,
                       count > 3 ? row[3][p] : 0);
    }
    LUMATAP_LANE void write(int p, P v) const {
        row[0][p] = get<0>(v);
        if (count > 1) {
            row[1][p] = get<1>(v);
        }
        if (count > 2) {
            row[2][p] = get<2>(v);
        }
        if (count > 3) {
            row[3][p] = get<3>(v);
        }
    }
};

// Up to four neighbouring columns: one 16-byte access a row when all four are there.
template <class Q> struct Columns {
    using P = typename Q::P;
    std::uint32_t* top; // the first column's pixel in row 0
    qsizetype stride;
    int count;
    LUMATAP_LANE P read(int p) const {
        const std::uint32_t* r = top + p * stride;
        if (count == 4) {
            return P::load(r);
        }
        return P::make(r[0], count > 1 ? r[1] : 0, count > 2 ? r[2] : 0, 0);
    }
    LUMATAP_LANE void write(int p, P v) const {
        std::uint32_t* r = top + p * stride;
        if (count == 4) {
            store(r, v);
            return;
        }
        r[0] = get<0>(v);
        if (count > 1) {
            r[1] = get<1>(v);
        }
        if (count > 2) {
            r[2] = get<2>(v);
        }
    }
};

// One running-sum box pass over four lines at once, over [begin, end): out[i] = sum of
// in[i - a .. i + b]. The four sums are independent chains, which keeps the loop busy.
// A position holds 16 values: four lines of four channels.
template <class Q, bool Normalise>
void boxPass(const std::int32_t* in, std::int32_t* out, int begin, int end, int a, int b,
             float factor) {
    using I = typename Q::I;
    I s[4] = {I::zero(), I::zero(), I::zero(), I::zero()};
    for (int q = begin - 1 - a; q <= begin - 1 + b; ++q) {
        for (int k = 0; k < 4; ++k) {
            s[k] = s[k] + I::load(in + 16 * q + 4 * k);
        }
    }
    const auto f = Q::F::splat(factor);
    for (int i = begin; i < end; ++i) {
        const std::int32_t* add = in + 16 * (i + b);
        const std::int32_t* sub = in + 16 * (i - a - 1);
        for (int k = 0; k < 4; ++k) {
            s[k] = s[k] + (I::load(add + 4 * k) - I::load(sub + 4 * k));
            if constexpr (Normalise) {
                store(out + 16 * i + 4 * k, Q::scaleRound(s[k], f));
            } else {
                store(out + 16 * i + 4 * k, s[k]);
            }
        }
    }
}

// Four lines with the box cascade. Content lies in [c0, c1); the result goes to [o0, o1).
// Every intermediate result is zero outside E = [c0 - reach, c1 + reach); buffer position
// m + (p - (c0 - reach)) holds position p. Each pass computes only what the next one reads.
template <class Q, class Lines>
void boxLines(const BlurPlan& plan, const Lines& lines, int c0, int c1, int o0, int o1) {
    using I = typename Q::I;
    const int r = plan.reach;
    const int m = plan.margin;
    const int n = c1 - c0;
    const int len = n + 2 * r;
    std::int32_t* a = plan.a;
    std::int32_t* b = plan.b;
    const auto zero = [](std::int32_t* p, int count) {
        std::memset(p, 0, static_cast<std::size_t>(count) * 16 * sizeof(std::int32_t));
    };
    zero(a, m + r);
    zero(a + 16 * (m + r + n), r + m);
    zero(b, m);
    zero(b + 16 * (m + len), m);
    std::int32_t* dst = a + 16 * (m + r);
    for (int p = c0; p < c1; ++p, dst += 16) {
        I px[4];
        unpack(lines.read(p), px);
        for (int k = 0; k < 4; ++k) {
            store(dst + 4 * k, px[k]);
        }
    }
    // Index ranges, last pass first: pass k must cover what pass k + 1 reads.
    const int origin = m - (c0 - r);
    int from[3];
    int to[3];
    from[2] = o0 + origin;
    to[2] = o1 + origin;
    for (int k = 2; k > 0; --k) {
        from[k - 1] = std::max(m, from[k] - plan.boxLeft[k] - 1);
        to[k - 1] = std::min(m + len, to[k] + (plan.boxSize[k] - 1 - plan.boxLeft[k]));
    }
    const auto pass = [&](int k, const std::int32_t* in, std::int32_t* out) {
        const int right = plan.boxSize[k] - 1 - plan.boxLeft[k];
        if (plan.normalise[k]) {
            boxPass<Q, true>(in, out, from[k], to[k], plan.boxLeft[k], right, plan.factor[k]);
        } else {
            boxPass<Q, false>(in, out, from[k], to[k], plan.boxLeft[k], right, 1.0f);
        }
    };
    pass(0, a, b);
    pass(1, b, a);
    pass(2, a, b);
    const auto scale = Q::F::splat(plan.outScale);
    const std::int32_t* res = b + 16 * from[2];
    for (int p = o0; p < o1; ++p, res += 16) {
        I px[4];
        for (int k = 0; k < 4; ++k) {
            px[k] = Q::scaleRound(I::load(res + 4 * k), scale);
        }
        lines.write(p, Q::P::pack(px));
    }
}

// Four lines convolved with the Gaussian's taps directly, kLanes floats at a time. Buffer
// position p - (c0 - 2 reach) holds position p. Each output only visits the taps that meet
// the content.
template <class L, class Lines>
void directLines(const BlurPlan& plan, const Lines& lines, int c0, int c1, int o0, int o1) {
    using Q = typename L::Quad;
    using F = typename L::F;
    constexpr int kVectors = 16 / L::kLanes;
    const int k = plan.reach;
    const int n = c1 - c0;
    float* f = plan.f + 16 * 2 * k; // f + 16 i holds position c0 + i
    // lit[i]: how many of the first i positions hold anything. Where a whole kernel's
    // reach holds nothing the output is transparent, as the pixel there already is: thin
    // content in a wide area (an arc across the band) costs only its own surroundings.
    int* lit = plan.lit;
    lit[0] = 0;
    for (int i = 0; i < n; ++i) {
        const typename Q::P v = lines.read(c0 + i);
        if (isZero(v)) {
            // Inside a ring's rim, say: nothing to unpack.
            lit[i + 1] = lit[i];
            std::memset(f + 16 * i, 0, 16 * sizeof(float));
            continue;
        }
        lit[i + 1] = lit[i] + 1;
        typename Q::I px[4];
        unpack(v, px);
        for (int q = 0; q < 4; ++q) {
            store(f + 16 * i + 4 * q, Q::F::fromInt(px[q]));
        }
    }
    const float* taps = plan.taps + k; // taps[t] for t in -k..k
    for (int p = o0; p < o1; ++p) {
        const int i = p - c0;
        const int t0 = std::max(-k, -i);       // first tap on the content
        const int t1 = std::min(k, n - 1 - i); // last tap on the content
        if (t0 > t1 || lit[i + t1 + 1] == lit[i + t0]) {
            continue;
        }
        F acc[kVectors];
        for (F& a : acc) {
            a = F::zero();
        }
        const float* at = f + 16 * i;
        if (t0 == -k && t1 == k) {
            // Inside the content the kernel is whole: pair the taps that share a weight.
            const F w0 = F::splat(taps[0]);
            for (int q = 0; q < kVectors; ++q) {
                acc[q] = acc[q] + F::load(at + L::kLanes * q) * w0;
            }
            for (int t = 1; t <= k; ++t) {
                const F w = F::splat(taps[t]);
                const float* lo = at - 16 * t;
                const float* hi = at + 16 * t;
                for (int q = 0; q < kVectors; ++q) {
                    acc[q] =
                        acc[q] + (F::load(lo + L::kLanes * q) + F::load(hi + L::kLanes * q)) * w;
                }
            }
        } else {
            for (int t = t0; t <= t1; ++t) {
                const F w = F::splat(taps[t]);
                const float* src = at + 16 * t;
                for (int q = 0; q < kVectors; ++q) {
                    acc[q] = acc[q] + F::load(src + L::kLanes * q) * w;
                }
            }
        }
        typename Q::F quads[4];
        for (int q = 0; q < kVectors; ++q) {
            L::quads(acc[q], quads + q * (L::kLanes / 4));
        }
        typename Q::I px[4];
        for (int q = 0; q < 4; ++q) {
            px[q] = roundToInt(quads[q]);
        }
        lines.write(p, Q::P::pack(px));
    }
}

// Only the stretch between the first and the last pixel holding anything is convolved:
// beyond its reach the result is transparent. A thin shape across a wide area (the rim of an
// ellipse) leaves most of its columns with a short stretch.
template <class L, class Lines>
void blurRun(const BlurPlan& plan, const Lines& lines, int c0, int c1, int o0, int o1) {
    using Q = typename L::Quad;
    const int from = o0;
    const int to = o1;
    while (c0 < c1 && isZero(lines.read(c0))) {
        ++c0;
    }
    if (c0 < c1) {
        while (isZero(lines.read(c1 - 1))) {
            --c1;
        }
        o0 = std::max(o0, c0 - plan.reach);
        o1 = std::min(o1, c1 + plan.reach);
    } else {
        o0 = o1 = to;
    }
    for (int p = from; p < std::min(o0, to); ++p) {
        lines.write(p, Q::P::zero());
    }
    for (int p = std::max(o1, from); p < to; ++p) {
        lines.write(p, Q::P::zero());
    }
    if (o0 >= o1) {
        return;
    }
    if (plan.direct) {
        directLines<L>(plan, lines, c0, c1, o0, o1);
    } else {
        boxLines<Q>(plan, lines, c0, c1, o0, o1);
    }
}

template <class L>
void blurLines(const BlurPlan& plan, const BlurLines& lines, int c0, int c1, int o0, int o1) {
    using Q = typename L::Quad;
    if (lines.columns) {
        blurRun<L>(plan, Columns<Q>{lines.top, lines.stride, lines.count}, c0, c1, o0, o1);
    } else {
        blurRun<L>(plan, Rows<Q>{lines.rows, lines.count}, c0, c1, o0, o1);
    }
}

template <class L>
void softRow(std::uint32_t* dst, int from, int to, const float* across, std::size_t n,
             const float down[4]) {
    const float* ar = across;
    const float* ag = across + n;
    const float* ab = across + 2 * n;
    const float* aa = across + 3 * n;
    for (int x = softRun<L>(dst, from, to, from, across, n, down); x < to; ++x) {
        const auto i = static_cast<std::size_t>(x - from);
        const float s[4] = {ar[i] * down[0], ag[i] * down[1], ab[i] * down[2], aa[i] * down[3]};
        if (s[3] >= 0.5f) {
            dst[x] = blendColour(dst[x], s, 1.0f);
        }
    }
}

template <class L>
void softDiscRow(std::uint32_t* dst, int x, int right, float cx, float dy2, float steps, float last,
                 const float* table, const float colour[4]) {
    for (x = softDiscRun<L>(dst, x, right, cx, dy2, steps, last, table, colour); x <= right; ++x) {
        const float dx = float(x) + 0.5f - cx;
        const float u = std::min(std::sqrt(dx * dx + dy2) * steps, last);
        const auto i = static_cast<std::size_t>(u);
        const float f = table[i] + (u - float(i)) * (table[i + 1] - table[i]);
        if (f * colour[3] >= 0.5f) {
            dst[x] = blendColour(dst[x], colour, f);
        }
    }
}

// The table ---------------------------------------------------------------------------------

template <class L> constexpr Kernels kernelsFor() {
    using Q = typename L::Quad;
    return Kernels{
        .solidSpans = &solidSpans<L>,
        .rowSpans = &rowSpans<L>,
        .columnSpans = &columnSpans<L>,
        .linearSpans = &linearSpans<L>,
        .radialSpans = &radialSpans<L>,
        .packTable = &packTable<L>,
        .sumRow = &sumRow<Q>,
        .discEdge = &discEdge<L>,
        .overAndClear = &overAndClear<L>,
        .nextLit = &nextLit<L>,
        .scaleRow = &scaleRow<L>,
        .blendScaledRow = &blendScaledRow<L>,
        .softRow = &softRow<L>,
        .softDiscRow = &softDiscRow<L>,
        .blurLines = &blurLines<L>,
    };
}
