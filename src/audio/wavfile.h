#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace lumatap::audio {

// A mono 44 100 Hz WAV file of 32-bit IEEE floats (format tag 3, with the fact chunk
// that non-PCM formats carry), so a voice can be heard and compared bit for bit.
std::vector<std::uint8_t> encodeWav(std::span<const float> samples);

// False when the file cannot be written.
bool writeWav(const std::filesystem::path& path, std::span<const float> samples);

} // namespace lumatap::audio
