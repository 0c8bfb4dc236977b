#include "audio/wavfile.h"

#include "audio/synth.h"

#include <cstring>
#include <fstream>
#include <string_view>

namespace lumatap::audio {

namespace {

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out)
        : out_(out) {}

    void tag(std::string_view fourcc) {
        for (char c : fourcc) {
            out_.push_back(static_cast<std::uint8_t>(c));
        }
    }
    void u16(std::uint16_t v) { le(v, 2); }
    void u32(std::uint32_t v) { le(v, 4); }

private:
    void le(std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    std::vector<std::uint8_t>& out_;
};

} // namespace

std::vector<std::uint8_t> encodeWav(std::span<const float> samples) {
    constexpr std::uint16_t kFloatFormat = 3;
    constexpr std::uint16_t kChannels = 1;
    constexpr std::uint16_t kBytesPerSample = 4;
    const auto frames = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t dataBytes = frames * kBytesPerSample;

    std::vector<std::uint8_t> out;
    out.reserve(58 + dataBytes);
    Writer w(out);
    w.tag("RIFF");
    w.u32(50 + dataBytes);
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(18);
    w.u16(kFloatFormat);
    w.u16(kChannels);
    w.u32(SAMPLE_RATE);
    w.u32(SAMPLE_RATE * kChannels * kBytesPerSample);
    w.u16(kChannels * kBytesPerSample);
    w.u16(8 * kBytesPerSample);
    w.u16(0); // no extension
    w.tag("fact");
    w.u32(4);
    w.u32(frames);
    w.tag("data");
    w.u32(dataBytes);
    for (float s : samples) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &s, sizeof bits);
        w.u32(bits);
    }
    return out;
}

bool writeWav(const std::filesystem::path& path, std::span<const float> samples) {
    const auto bytes = encodeWav(samples);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

} // namespace lumatap::audio
