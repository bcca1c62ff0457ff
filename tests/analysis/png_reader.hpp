#pragma once
// Decodes a PNG with libpng into 8-bit grey pixels, for checking what the
// picture writer drew.

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel::test {

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, 0 black .. 255 white

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
  std::int64_t dark() const {
    std::int64_t n = 0;
    for (const auto p : pixels) n += p < 128 ? 1 : 0;
    return n;
  }
};

// The matrix inside the one-pixel black frame that the picture writer
// draws around it; throws unless every pixel of the frame is black.
inline GreyImage inside_frame(const GreyImage& framed) {
  if (framed.width < 3 || framed.height < 3) throw std::runtime_error("picture too small to hold a frame");
  for (std::uint32_t x = 0; x < framed.width; ++x)
    if (framed.at(x, 0) != 0 || framed.at(x, framed.height - 1) != 0)
      throw std::runtime_error("frame broken at column " + std::to_string(x));
  for (std::uint32_t y = 0; y < framed.height; ++y)
    if (framed.at(0, y) != 0 || framed.at(framed.width - 1, y) != 0)
      throw std::runtime_error("frame broken at row " + std::to_string(y));
  GreyImage in;
  in.width = framed.width - 2;
  in.height = framed.height - 2;
  for (std::uint32_t y = 1; y + 1 < framed.height; ++y)
    for (std::uint32_t x = 1; x + 1 < framed.width; ++x) in.pixels.push_back(framed.at(x, y));
  return in;
}

inline GreyImage read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str()))
    throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
  image.format = PNG_FORMAT_GRAY;
  GreyImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
  }
  return out;
}

}  // namespace vandrel::test
