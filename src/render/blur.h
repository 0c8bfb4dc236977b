#pragma once

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

namespace lumatap::render {

// One box-filter pass: the output at x averages the inputs from x - left to
// x - left + size - 1.
struct BoxPass {
    int size = 1;
    int left = 0;
};

// The three box passes that stand in for a Gaussian of standard deviation sigma (pixels),
// sized as SVG's feGaussianBlur does: d = floor(sigma * 3 * sqrt(2 * pi) / 4 + 0.5); three
// centred boxes of d for odd d; for even d two boxes of d, one centred half a pixel to
// the left and one half a pixel to the right, then a centred box of d + 1.
std::array<BoxPass, 3> svgBoxPasses(double sigma);

// Below this standard deviation (pixels) the boxes are too coarse to look Gaussian (their
// integer sizes are off by up to 15 %), so the blur convolves with the Gaussian itself.
inline constexpr double kBoxBlurFrom = 8.0;

// From this standard deviation (pixels) the blur works on a k x k box-averaged copy of
// the content, k the power of two (up to kMaxDownsample) that brings sigma / k into
// [kBoxBlurFrom / 2, kBoxBlurFrom): blurred there with the exact taps and scaled back up
// bilinearly, a wide Gaussian loses nothing visible and costs about a k-th squared. Below
// it the exact taps at half resolution cost more than the full-resolution boxes.
inline constexpr double kDownsampleFrom = 16.0;
inline constexpr int kMaxDownsample = 16;

// The exact blur's taps for sigma (pixels): the Gaussian integrated over each pixel, cut
// at ceil(3 sigma) and renormalised; taps[t + k] weighs offset t, k = (size - 1) / 2.
// Empty for no blur.
void gaussianTaps(double sigma, std::vector<float>& taps);

// Separable Gaussian blur of premultiplied ARGB32 pixels, in place. Its cost follows the
// area it is given, not the size of the image. Buffers grow to the largest line seen and
// are reused: blurring allocates nothing once they have grown.
class GaussianBlur {
public:
    // How many pixels the blur spreads content in every direction (0 for no blur).
    static int reach(double sigma);

    // Blurs a pixel buffer whose pixels outside `content` are all transparent, as if the
    // buffer were an infinite transparent plane. `stride` counts pixels per row. Only the
    // pixels inside `clip` (default: the whole buffer) receive the result. Outside it, the
    // content's rows are left with intermediate values in the result's columns: a caller
    // reusing the buffer clears them. Returns the area that received the result: content
    // grown by reach(sigma), clipped.
    QRect apply(std::uint32_t* bits, qsizetype stride, QSize size, QRect content, double sigma,
                QRect clip = {});

    // On: every sigma is convolved with the Gaussian's own taps, cut at 3 sigma, at full
    // resolution: slow, but the reference every faster path is held against.
    void setExact(bool on);
    bool exact() const { return exact_; }
    // reach() as this blur spreads content: 3 sigma when exact.
    int reachOf(double sigma) const;

private:
    // Lines are blurred four at a time, side by side (simd::Kernels::blurLines): one element
    // holds a pixel of each of the four lines, four channels each.
    struct alignas(16) Quad {
        std::int32_t v[16];
    };
    struct alignas(16) QuadF {
        float v[16];
    };

    void prepare(double sigma);
    void grow(int lineLength);
    QRect applyFull(std::uint32_t* bits, qsizetype stride, QRect content, double sigma, QRect out);
    QRect applyDownsampled(std::uint32_t* bits, qsizetype stride, QRect content, double sigma,
                           QRect out);

    bool exact_ = false;

    // Current plan.
    double sigma_ = -1;
    bool direct_ = true;
    int reach_ = 0;
    int margin_ = 0;
    std::array<BoxPass, 3> boxes_{};
    std::array<bool, 3> normalise_{};
    std::array<float, 3> factor_{};
    float outScale_ = 1;
    std::vector<float> plainTaps_; // Gaussian taps -K..K

    // Line buffers, grown only.
    std::vector<Quad> a_;
    std::vector<Quad> b_;
    std::vector<QuadF> f_;
    std::vector<int> lit_;

    // The reduced copy and, per output column, where it samples it; grown only.
    std::vector<std::uint32_t> low_;
    std::vector<int> colIndex_;
    std::vector<int> colWeight_;
    std::vector<std::uint32_t> lowRow_;
};

} // namespace lumatap::render
