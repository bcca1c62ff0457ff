// The picture of a null-model comparison: a grid of histograms, one per
// measure, with the observed value marked, so that a reader sees at once
// where the network falls and whether the null is anything like normal.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "vandrel/analysis/comparison.hpp"

namespace vandrel::analysis {

namespace {

// Builds SVG text by appending to one string, then optionally saves it. Public functions compute
// the image size first, because the opening tag carries it, then lay panels out in rows of
// kColumns and close the document themselves. For each measure the defined replicate values become
// bins, the bins fix the x range, and two linear maps turn values and counts into pixels for bars,
// ticks and the observed line. Later elements paint over earlier ones, so the order of appends
// within a panel is also its stacking order.
constexpr int kColumns = 3;
constexpr double kPanelWidth = 320, kPanelHeight = 210;
constexpr double kMargin = 20, kHeading = 50;
// Plot area inside a panel.
constexpr double kLeft = 58, kRight = 14, kTop = 44, kBottom = 46;

// Coordinates are written with two decimals, which is a hundredth of a pixel here.
std::string fixed(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// Tick and value labels: a few significant digits are what a reader takes in.
std::string short_number(double v, int digits = 4) {
  char buffer[64];
  // %g turns to exponent form once the number has more integer digits than `digits`: 12500 with 4
  // gives 1.25e+04, with 6 gives 12500.
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

// Works character by character on the input, so the & of an entity just written is never escaped a
// second time.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// About `wanted` ticks at 1, 2 or 5 times a power of ten, at least
// `least` apart (1 for whole numbers, which half-way ticks would misstate).
std::vector<double> nice_ticks(double lo, double hi, int wanted, double least = 0) {
  // The range must have hi > lo unless `least` is positive; otherwise raw is 0 and its logarithm
  // is not finite.
  const double raw = std::max((hi - lo) / wanted, least);
  // The largest power of ten not above raw, so one of the factors 1, 2, 5, 10 reaches raw. For 0
  // to 250 with 3 wanted, raw is 83.3, power 10 and step 100, giving ticks 0, 100 and 200.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  std::vector<double> ticks;
  // Repeated addition gathers rounding error, so the end has a tolerance of a billionth of a step,
  // lest a tick at hi be dropped. The same tolerance snaps a near-zero tick to 0, which also keeps
  // "-0" off the axis.
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

// Bar k covers lo + k * width up to lo + (k + 1) * width, and the axis ends where the last bar
// ends.
struct Bins {
  bool whole = false;  // one bar per whole number
  double lo = 0, width = 1;
  std::vector<std::int64_t> counts;
};

// Needs at least one value in x, since the extremes are dereferenced; panel returns before this
// call when there is none.
Bins make_bins(const std::vector<double>& x, std::optional<double> observed) {
  double lo = *std::min_element(x.begin(), x.end());
  double hi = *std::max_element(x.begin(), x.end());
  // The range takes in the observed value, so its line falls inside the plot even when it lies far
  // from the replicates.
  if (observed) {
    lo = std::min(lo, *observed);
    hi = std::max(hi, *observed);
  }
  const auto whole = [](double v) { return v == std::floor(v); };
  // A single fractional value, the observed one included, is enough to give up bars per whole
  // number.
  const bool integral = std::all_of(x.begin(), x.end(), whole) && (!observed || whole(*observed));
  Bins b;
  if (integral && hi - lo <= 60) {
    b.whole = true;
    // Starting half a unit low centres each bar on its number: values 3 to 7 give lo = 2.5 and
    // five bars, and 7 lands in bar floor(4.5) = 4, the last.
    b.lo = lo - 0.5;
    b.width = 1;
    b.counts.assign(static_cast<std::size_t>(hi - lo) + 1, 0);
  } else {
    // Equal fractional values would give bins of width 0 and a division by zero below, so the
    // range is widened by 1% each way: 0.25 becomes 0.2475 to 0.2525.
    if (hi == lo) {
      const double pad = lo == 0 ? 0.5 : std::abs(lo) * 0.01;
      lo -= pad;
      hi += pad;
    }
    // The square root of the number of values, rounded up and held between 10 and 40: 1000 values
    // give 32 bins.
    const auto n = static_cast<std::size_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(x.size()))), 10.0, 40.0));
    b.lo = lo;
    b.width = (hi - lo) / static_cast<double>(n);
    b.counts.assign(n, 0);
  }
  for (const double v : x) {
    const auto k = static_cast<std::size_t>(std::max(0.0, std::floor((v - b.lo) / b.width)));
    // A value equal to hi computes to one past the last bin when bins are not per whole number, so
    // it is counted in the last one.
    ++b.counts[std::min(k, b.counts.size() - 1)];
  }
  return b;
}

void panel(std::string& out, double x0, double y0, std::string_view name, const NullStatistics& s,
           std::span<const std::optional<double>> values, Alternative alternative) {
  const double left = x0 + kLeft, right = x0 + kPanelWidth - kRight;
  // SVG's y grows downwards, so top is the smaller number and bar heights are subtracted from
  // bottom.
  const double top = y0 + kTop, bottom = y0 + kPanelHeight - kBottom;
  std::string heading = "<tspan font-weight=\"bold\">" + escaped(name) + "</tspan>";
  if (s.z) heading += "  z = " + short_number(*s.z, 3);
  if (const auto p = p_value(s, alternative)) heading += ", p = " + short_number(*p, 3);
  out += "<text x=\"" + fixed(left) + "\" y=\"" + fixed(y0 + 18) + "\">" + heading + "</text>\n";
  out += "<text x=\"" + fixed((left + right) / 2) + "\" y=\"" + fixed(bottom + 38) +
         "\" text-anchor=\"middle\" font-size=\"11\">" + escaped(name) + "</text>\n";
  out += "<text transform=\"translate(" + fixed(x0 + 14) + " " + fixed((top + bottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"11\">replicates</text>\n";

  // Replicates where the measure is undefined are left out, so the bars may add up to fewer than
  // the replicates drawn.
  std::vector<double> x;
  for (const auto& v : values)
    if (v) x.push_back(*v);
  // Without values there are no bins and no scale, so only the frame and a note are drawn, and no
  // observed line either.
  if (x.empty()) {
    out += "<rect x=\"" + fixed(left) + "\" y=\"" + fixed(top) + "\" width=\"" + fixed(right - left) +
           "\" height=\"" + fixed(bottom - top) + "\" fill=\"none\" stroke=\"black\"/>\n";
    out += "<text x=\"" + fixed((left + right) / 2) + "\" y=\"" + fixed((top + bottom) / 2) +
           "\" text-anchor=\"middle\" fill=\"#666666\">undefined at these sizes</text>\n";
    return;
  }
  const Bins b = make_bins(x, s.observed);
  const double lo = b.lo, hi = b.lo + b.width * static_cast<double>(b.counts.size());
  const std::int64_t top_count = *std::max_element(b.counts.begin(), b.counts.end());
  const auto px = [&](double v) { return left + (right - left) * (v - lo) / (hi - lo); };
  // The factor 1.08 leaves headroom: in a plot 120 pixels high the tallest bar reaches about 111.
  // top_count is at least 1 because x is not empty.
  const auto py = [&](double c) { return bottom - (bottom - top) * c / (static_cast<double>(top_count) * 1.08); };

  out += "<g fill=\"#9db9d8\" stroke=\"#4a77a8\" stroke-width=\"0.5\">\n";
  for (std::size_t k = 0; k < b.counts.size(); ++k) {
    if (b.counts[k] == 0) continue;
    const double a = px(lo + b.width * static_cast<double>(k));
    const double e = px(lo + b.width * static_cast<double>(k + 1));
    const double h = py(static_cast<double>(b.counts[k]));
    out += "<rect x=\"" + fixed(a) + "\" y=\"" + fixed(h) + "\" width=\"" + fixed(e - a) + "\" height=\"" +
           fixed(bottom - h) + "\"/>\n";
  }
  out += "</g>\n";
  out += "<rect x=\"" + fixed(left) + "\" y=\"" + fixed(top) + "\" width=\"" + fixed(right - left) +
         "\" height=\"" + fixed(bottom - top) + "\" fill=\"none\" stroke=\"black\"/>\n";

  out += "<g font-size=\"10\" text-anchor=\"middle\">\n";
  // With bars per whole number the step is at least 1: an axis from -0.5 to 3.5 gets ticks 0, 1, 2
  // and 3.
  for (const double t : nice_ticks(lo, hi, 5, b.whole ? 1.0 : 0.0)) {
    const std::string tx = fixed(px(t));
    out += "<line x1=\"" + tx + "\" y1=\"" + fixed(bottom) + "\" x2=\"" + tx + "\" y2=\"" + fixed(bottom + 4) +
           "\" stroke=\"black\"/>\n";
    out += "<text x=\"" + tx + "\" y=\"" + fixed(bottom + 15) + "\">" + short_number(t) + "</text>\n";
  }
  out += "</g>\n<g font-size=\"10\" text-anchor=\"end\">\n";
  for (const double t : nice_ticks(0, static_cast<double>(top_count), 3, 1.0)) {
    if (t != std::floor(t)) continue;  // counts are whole
    const std::string ty = fixed(py(t));
    out += "<line x1=\"" + fixed(left - 4) + "\" y1=\"" + ty + "\" x2=\"" + fixed(left) + "\" y2=\"" + ty +
           "\" stroke=\"black\"/>\n";
    // Six digits keep counts of up to 999999 out of exponent form.
    out += "<text x=\"" + fixed(left - 6) + "\" y=\"" + fixed(py(t) + 3.5) + "\">" + short_number(t, 6) +
           "</text>\n";
  }
  out += "</g>\n";

  if (s.observed) {
    const double ox = px(*s.observed);
    // The label runs from the line towards the middle of the panel, so a value near either edge
    // does not push its text outside.
    const bool on_right = ox > (left + right) / 2;
    out += "<line x1=\"" + fixed(ox) + "\" y1=\"" + fixed(top) + "\" x2=\"" + fixed(ox) + "\" y2=\"" +
           fixed(bottom) + "\" stroke=\"#c0392b\" stroke-width=\"2\"/>\n";
    // Above the frame, where no bar can hide it.
    out += "<text x=\"" + fixed(ox + (on_right ? 4 : -4)) + "\" y=\"" + fixed(top - 4) + "\" text-anchor=\"" +
           (on_right ? "end" : "start") + "\" font-size=\"11\" fill=\"#c0392b\">observed " +
           short_number(*s.observed, 5) + "</text>\n";
  } else {
    out += "<text x=\"" + fixed(right) + "\" y=\"" + fixed(top - 4) +
           "\" text-anchor=\"end\" font-size=\"11\" fill=\"#c0392b\">observed: undefined</text>\n";
  }
}

// The document's head: its size, the title as text and as a heading.
std::string head(double width, double height, std::string_view title) {
  // The <svg> element is left open; the caller appends the content and the closing tag.
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) +
         "\" viewBox=\"0 0 " + fixed(width) + " " + fixed(height) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out += "<title>" + escaped(title) + "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<text x=\"" + fixed(width / 2) + "\" y=\"30\" text-anchor=\"middle\" font-size=\"16\">" + escaped(title) +
         "</text>\n";
  return out;
}

int panel_rows(const NullComparison& comparison) {
  // Rounded up, so a part-filled last row gets its full height: 7 measures take 3 rows.
  return static_cast<int>((comparison.columns().size() + kColumns - 1) / kColumns);
}

// The panels of one comparison, from y0 down.
void panels(std::string& out, double y0, const NullComparison& comparison, Alternative alternative) {
  const auto table = comparison.table();
  for (std::size_t k = 0; k < table.size(); ++k) {
    // Filled left to right, then down: k = 4 is the second panel of the second row, at x0 = 340
    // and y0 + 210. The index k must mean the same measure in columns(), table() and values().
    const double x0 = kMargin + static_cast<double>(k % kColumns) * kPanelWidth;
    const double y = y0 + static_cast<double>(k / kColumns) * kPanelHeight;
    panel(out, x0, y, comparison.columns()[k], table[k], comparison.values(k), alternative);
  }
}

// The band above each comparison's panels that holds its null model's name; it counts in both the
// height and the running y of comparisons_svg.
constexpr double kSectionHeading = 30;

}  // namespace

std::string comparison_svg(const NullComparison& comparison, std::string_view title) {
  const double width = 2 * kMargin + kColumns * kPanelWidth;
  // For 7 measures this is 50 + 3 * 210 + 20 = 700.
  const double height = kHeading + panel_rows(comparison) * kPanelHeight + kMargin;
  std::string out = head(width, height, title);
  panels(out, kHeading, comparison, Alternative::two_sided);
  out += "</svg>\n";
  return out;
}

std::string comparisons_svg(std::span<const NamedComparison> comparisons, std::string_view title,
                            Alternative alternative) {
  const double width = 2 * kMargin + kColumns * kPanelWidth;
  double height = kHeading + kMargin;
  // Must add up the same steps as y does in the loop below, or the last panels would be cut off or
  // leave a gap. Each comparison pointer is dereferenced, so none may be null.
  for (const NamedComparison& c : comparisons) height += kSectionHeading + panel_rows(*c.comparison) * kPanelHeight;
  std::string out = head(width, height, title);
  double y = kHeading;
  for (const NamedComparison& c : comparisons) {
    out += "<text x=\"" + fixed(kMargin) + "\" y=\"" + fixed(y + 20) + "\" font-size=\"15\" font-weight=\"bold\">" +
           "null model " + escaped(c.null_model) + "</text>\n";
    y += kSectionHeading;
    panels(out, y, *c.comparison, alternative);
    y += panel_rows(*c.comparison) * kPanelHeight;
  }
  out += "</svg>\n";
  return out;
}

void write_comparison_svg(const std::filesystem::path& path, const NullComparison& comparison,
                          std::string_view title) {
  // The text is complete before the file is opened, so an exception while building it does not
  // truncate an existing file.
  const std::string text = comparison_svg(comparison, title);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  // Closing here flushes the buffer while a failure can still be seen; the destructor would
  // swallow it. The one test below then covers opening, writing and closing.
  if (out) out.close();
  if (!out) throw std::runtime_error("cannot write \"" + path.string() + "\": " + std::strerror(errno));
}

}  // namespace vandrel::analysis
