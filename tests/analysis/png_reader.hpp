#pragma once
// Decodes a PNG with libpng into 8-bit grey pixels, for checking what the
// picture writer drew.

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "vandrel/analysis/picture.hpp"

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

// The pixels of a w x h rectangle whose top left corner is (x, y).
inline GreyImage crop(const GreyImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  if (std::uint64_t{x} + w > image.width || std::uint64_t{y} + h > image.height)
    throw std::runtime_error("crop beyond the picture");
  GreyImage out;
  out.width = w;
  out.height = h;
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) out.pixels.push_back(image.at(x + i, y + j));
  return out;
}

// The matrix inside the one-pixel black frame that the picture writer
// draws around it, its top left pixel at (offset, offset): its width and
// height are where the frame's top row and left column end, at the white
// margin around it. Throws unless every pixel of the frame is black.
inline GreyImage inside_frame(const GreyImage& framed,
                              std::uint32_t offset = vandrel::analysis::kIncidenceMatrixOffset) {
  if (framed.width < offset + 3 || framed.height < offset + 3 || framed.at(offset, offset) != 0)
    throw std::runtime_error("no frame at " + std::to_string(offset) + ", " + std::to_string(offset));
  std::uint32_t right = offset, bottom = offset;
  while (right + 1 < framed.width && framed.at(right + 1, offset) == 0) ++right;
  while (bottom + 1 < framed.height && framed.at(offset, bottom + 1) == 0) ++bottom;
  if (right < offset + 2 || bottom < offset + 2) throw std::runtime_error("picture too small to hold a frame");
  for (std::uint32_t x = offset; x <= right; ++x)
    if (framed.at(x, offset) != 0 || framed.at(x, bottom) != 0)
      throw std::runtime_error("frame broken at column " + std::to_string(x));
  for (std::uint32_t y = offset; y <= bottom; ++y)
    if (framed.at(offset, y) != 0 || framed.at(right, y) != 0)
      throw std::runtime_error("frame broken at row " + std::to_string(y));
  return crop(framed, offset + 1, offset + 1, right - offset - 1, bottom - offset - 1);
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
