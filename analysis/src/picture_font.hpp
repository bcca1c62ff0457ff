#pragma once
// The labels of the incidence picture, drawn from a small bitmap font of
// its own (5 x 8 pixels a glyph, the descenders included), so that a picture needs no font installed
// and comes out the same everywhere. The writer streams its image a row at
// a time, so a label is drawn into one row of pixels at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::analysis::detail {

// Each pixel of a glyph is kLabelScale x kLabelScale pixels of the picture.
inline constexpr std::uint32_t kLabelScale = 2;
// The height of a line of text, and the length a character takes along it
// (its 5 columns and one of space), in pixels of the picture.
inline constexpr std::uint32_t kLabelHeight = 8 * kLabelScale;
inline constexpr std::uint32_t kLabelAdvance = 6 * kLabelScale;

struct Label {
  std::string text;
  std::uint32_t x = 0, y = 0;  // the top left corner of its box
  // Read top to bottom (turned a quarter clockwise), to name the rows.
  bool vertical = false;

  // Along the text: no space after the last character.
  std::uint32_t length() const {
    return text.empty() ? 0 : static_cast<std::uint32_t>(text.size()) * kLabelAdvance - kLabelScale;
  }
  std::uint32_t width() const { return vertical ? kLabelHeight : length(); }
  std::uint32_t height() const { return vertical ? length() : kLabelHeight; }
};

// Whether every character of `text` has a glyph: the digits, space, ( ) =
// and the lower-case letters the labels use (a-e, g-i, k-p, r-u, x, y).
bool label_drawable(const std::string& text);

// Sets to 0 (black) the pixels of `row` (an 8-bit grey row of the picture,
// picture row `y`) that the label covers there.
void draw_label_row(const Label& label, std::uint32_t y, std::vector<std::uint8_t>& row);

}  // namespace vandrel::analysis::detail
