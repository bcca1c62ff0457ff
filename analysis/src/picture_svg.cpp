/*
 * Tallies how many customers and suppliers have each degree over one or more networks, and draws
 * both tallies as curves on shared logarithmic axes in an SVG text. A DegreeDistribution is filled
 * network by network with add(), or joined from partial ones with merge(). degree_ccdf_svg() then
 * turns each tally into shares through ccdf(), sizes the axes from the points, and only after that
 * places grid, curves and legend. Later elements paint over earlier ones, so the order of the
 * appends is also the stacking order.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "vandrel/analysis/picture.hpp"

namespace vandrel::analysis {

// check_view comes first because the indexing below has no bounds check of its own. Customers are
// numbered 1..P and suppliers P+1..P+A, so with P = 100 supplier 101 falls in slot 0.
void DegreeDistribution::add(const NetworkView& view) {
  check_view(view);
  // Unlinked customers counted apart: P may be far above the links.
  std::int64_t unlinked = 0;
  for (std::int32_t i = 1; i <= view.P; ++i) {
    const auto d = static_cast<std::int64_t>(view.partners_of(i).size());
    if (d == 0)
      ++unlinked;
    else
      ++customers_[d];
  }
  if (unlinked > 0) customers_[0] += unlinked;
  const std::size_t L = view.partners.size();
  // One counter per supplier is used while A is at most 4L + 4096: with L = 800 that means up to
  // 7296 suppliers. Both branches must give the same tally, unlinked suppliers under degree 0
  // included.
  if (static_cast<std::uint64_t>(view.A) <= 4 * std::uint64_t{L} + 4096) {
    std::vector<std::int64_t> degree(static_cast<std::size_t>(view.A), 0);
    for (const std::int32_t s : view.partners) ++degree[static_cast<std::size_t>(s - view.P - 1)];
    for (const std::int64_t d : degree) ++suppliers_[d];
  } else {
    // Far more suppliers than links (sizes given by hand): count the ones
    // that occur from a sorted copy, so memory follows the links.
    std::vector<std::int32_t> sorted(view.partners.begin(), view.partners.end());
    std::sort(sorted.begin(), sorted.end());
    std::int64_t linked = 0;
    // Each run of equal numbers is one supplier and its length is the degree. Sorted 101, 101, 103
    // adds one supplier of degree 2 and one of degree 1; with A = 10 the other 8 go to degree 0.
    for (std::size_t k = 0; k < L;) {
      std::size_t j = k;
      while (j < L && sorted[j] == sorted[k]) ++j;
      ++suppliers_[static_cast<std::int64_t>(j - k)];
      ++linked;
      k = j;
    }
    if (view.A > linked) suppliers_[0] += view.A - linked;
  }
  // A one-network distribution carries the sizes, so that add() and merge() widen the spans by the
  // same code. Its networks_ must be 1, or merge_sizes would skip it.
  DegreeDistribution one;
  one.networks_ = 1;
  one.P_ = {view.P, view.P};
  one.A_ = {view.A, view.A};
  one.links_ = {view.links(), view.links()};
  merge_sizes(one);
  // Counted only after merge_sizes, which takes networks_ == 0 as the sign that the spans here
  // hold nothing yet.
  ++networks_;
}

// Leaves networks_ alone; the caller raises it afterwards. An empty `other` is skipped so that its
// unset spans can't stretch ours, and the first real one is copied whole instead of being compared
// with unset bounds.
void DegreeDistribution::merge_sizes(const DegreeDistribution& other) {
  if (other.networks_ == 0) return;
  auto widen = [this](Span& mine, const Span& theirs) {
    mine = networks_ == 0 ? theirs : Span{std::min(mine.low, theirs.low), std::max(mine.high, theirs.high)};
  };
  widen(P_, other.P_);
  widen(A_, other.A_);
  widen(links_, other.links_);
}

void DegreeDistribution::merge(const DegreeDistribution& other) {
  for (const auto& [d, n] : other.customers_) customers_[d] += n;
  for (const auto& [d, n] : other.suppliers_) suppliers_[d] += n;
  merge_sizes(other);
  networks_ += other.networks_;
}

// Relies on the map's ascending order. Counts {0: 2, 1: 3, 4: 1} total 6 and give (1, 4/6) and (4,
// 1/6). Degree 0 gets no point, having no logarithm, but still weighs in the total. With no node
// of degree 1 or more the result is empty and nothing is divided.
std::vector<std::pair<std::int64_t, double>> ccdf(const std::map<std::int64_t, std::int64_t>& counts) {
  std::int64_t total = 0;
  for (const auto& [d, n] : counts) total += n;
  std::vector<std::pair<std::int64_t, double>> out;
  std::int64_t at_least = total;  // nodes with degree >= the current one
  for (const auto& [d, n] : counts) {
    if (d >= 1 && n > 0) out.emplace_back(d, static_cast<double>(at_least) / static_cast<double>(total));
    // Subtracted after the point is made, so a share includes the nodes of that very degree; it
    // also runs for degrees that got no point.
    at_least -= n;
  }
  return out;
}

namespace {

// Plot frame in SVG user units.
constexpr double kWidth = 640, kHeight = 440;
constexpr double kLeft = 80, kRight = 620, kTop = 40, kBottom = 380;

// std::to_chars ignores the locale, so the decimal separator stays a dot, as SVG needs: 80 becomes
// "80.00".
std::string fixed(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
  if (ec != std::errc()) throw std::logic_error("svg: cannot format a coordinate");
  return std::string(buffer, end);
}

// "1" for 10^0, "10" for 10^1, else 10 with a raised exponent.
std::string decade_label(int e) {
  if (e == 0) return "1";
  if (e == 1) return "10";
  return "10<tspan dy=\"-7\" font-size=\"10\">" + std::to_string(e) + "</tspan>";
}

// Maps data to the frame; both arguments must be above 0. With x_decades = 2, degree 10 lands at
// 80 + 540 * 1/2 = 350; with y_low = -2, share 0.1 lands at 40 + 340 * (-1)/(-2) = 210. The
// starting values keep the divisors from being zero.
struct Axes {
  int x_decades = 1;  // x from 10^0 to 10^x_decades
  int y_low = -1;     // y from 10^y_low to 10^0
  double x(double k) const { return kLeft + (kRight - kLeft) * std::log10(k) / x_decades; }
  double y(double share) const { return kTop + (kBottom - kTop) * std::log10(share) / y_low; }
};

// `marker_id` must name a shape in the document's defs. Markers follow the line so that they lie
// on top of it.
void series(std::string& out, const std::vector<std::pair<std::int64_t, double>>& points, const Axes& axes,
            const char* colour, const char* marker_id) {
  if (points.empty()) return;
  out += "<polyline fill=\"none\" stroke=\"";
  out += colour;
  out += "\" stroke-width=\"1.5\" points=\"";
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k != 0) out += ' ';
    out += fixed(axes.x(static_cast<double>(points[k].first))) + "," + fixed(axes.y(points[k].second));
  }
  out += "\"/>\n";
  for (const auto& [d, share] : points)
    out += "<use xlink:href=\"#" + std::string(marker_id) + "\" x=\"" +
           fixed(axes.x(static_cast<double>(d))) + "\" y=\"" + fixed(axes.y(share)) + "\"/>\n";
}

}  // namespace

namespace {

std::string span_text(const DegreeDistribution::Span& s) {
  return s.low == s.high ? std::to_string(s.low) : std::to_string(s.low) + "&#8211;" + std::to_string(s.high);
}

}  // namespace

std::string degree_ccdf_svg(const DegreeDistribution& distribution, std::optional<std::int64_t> links_asked) {
  const auto customers = ccdf(distribution.customers());
  const auto suppliers = ccdf(distribution.suppliers());
  // The axes only grow, and both series share them. A largest degree of 250 gives 3 decades, and a
  // smallest share of 0.004 gives y_low = -3; a degree of exactly 10 still fits in one. The loops
  // end because ccdf() yields only shares above 0.
  Axes axes;
  for (const auto* points : {&customers, &suppliers})
    for (const auto& [d, share] : *points) {
      while (std::pow(10.0, axes.x_decades) < static_cast<double>(d)) ++axes.x_decades;
      while (std::pow(10.0, axes.y_low) > share) --axes.y_low;
    }

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
         fixed(kWidth) + "\" height=\"" + fixed(kHeight) + "\" viewBox=\"0 0 " + fixed(kWidth) + " " +
         fixed(kHeight) + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  out += "<title>Degree distributions</title>\n";
  // Both shapes are centred on the origin, so the x and y of a use element are the marker's
  // centre.
  out +=
      "<defs>\n"
      "<circle id=\"mc\" r=\"2.5\" fill=\"#1f5fa8\"/>\n"
      "<rect id=\"ms\" x=\"-2.5\" y=\"-2.5\" width=\"5\" height=\"5\" fill=\"#c0392b\"/>\n"
      "</defs>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Without a network the spans mean nothing and are left out. A given links_asked is shown in
  // place of the range of links counted.
  out += "<text x=\"" + fixed((kLeft + kRight) / 2) +
         "\" y=\"24\" text-anchor=\"middle\">Degree distributions over " +
         std::to_string(distribution.networks()) + (distribution.networks() == 1 ? " network" : " networks") +
         (distribution.networks() == 0
              ? std::string()
              : ", P = " + span_text(distribution.P()) + ", A = " + span_text(distribution.A()) + ", L = " +
                    (links_asked ? std::to_string(*links_asked) : span_text(distribution.links()))) +
         "</text>\n";

  // Frame, decade grid and tick labels.
  out += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  // Inner decades only, since the frame draws the outer two; a one-decade axis gets no grid line.
  // The label loops further down do include both ends.
  for (int e = 1; e < axes.x_decades; ++e) {
    const std::string x = fixed(axes.x(std::pow(10.0, e)));
    out += "<line x1=\"" + x + "\" y1=\"" + fixed(kTop) + "\" x2=\"" + x + "\" y2=\"" + fixed(kBottom) +
           "\"/>\n";
  }
  for (int e = axes.y_low + 1; e < 0; ++e) {
    const std::string y = fixed(axes.y(std::pow(10.0, e)));
    out += "<line x1=\"" + fixed(kLeft) + "\" y1=\"" + y + "\" x2=\"" + fixed(kRight) + "\" y2=\"" + y +
           "\"/>\n";
  }
  out += "</g>\n";
  out += "<rect x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kTop) + "\" width=\"" + fixed(kRight - kLeft) +
         "\" height=\"" + fixed(kBottom - kTop) + "\" fill=\"none\" stroke=\"black\"/>\n";
  out += "<g text-anchor=\"middle\">\n";
  for (int e = 0; e <= axes.x_decades; ++e)
    out += "<text x=\"" + fixed(axes.x(std::pow(10.0, e))) + "\" y=\"" + fixed(kBottom + 18) + "\">" +
           decade_label(e) + "</text>\n";
  out += "</g>\n<g text-anchor=\"end\">\n";
  for (int e = axes.y_low; e <= 0; ++e)
    out += "<text x=\"" + fixed(kLeft - 6) + "\" y=\"" + fixed(axes.y(std::pow(10.0, e)) + 4) + "\">" +
           decade_label(e) + "</text>\n";
  out += "</g>\n";
  out += "<text x=\"" + fixed((kLeft + kRight) / 2) + "\" y=\"" + fixed(kBottom + 45) +
         "\" text-anchor=\"middle\">degree k (links, repeats included)</text>\n";
  out += "<text transform=\"translate(22 " + fixed((kTop + kBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">share of nodes with degree &#8805; k</text>\n";

  series(out, customers, axes, "#1f5fa8", "mc");
  series(out, suppliers, axes, "#c0392b", "ms");

  // Legend, top right inside the frame.
  const double lx = kRight - 170, ly = kTop + 12;
  out += "<g>\n<rect x=\"" + fixed(lx) + "\" y=\"" + fixed(ly) +
         "\" width=\"160\" height=\"46\" fill=\"white\" stroke=\"#888888\"/>\n";
  out += "<line x1=\"" + fixed(lx + 8) + "\" y1=\"" + fixed(ly + 15) + "\" x2=\"" + fixed(lx + 32) +
         "\" y2=\"" + fixed(ly + 15) + "\" stroke=\"#1f5fa8\" stroke-width=\"1.5\"/>\n";
  out += "<use xlink:href=\"#mc\" x=\"" + fixed(lx + 20) + "\" y=\"" + fixed(ly + 15) + "\"/>\n";
  out += "<text x=\"" + fixed(lx + 40) + "\" y=\"" + fixed(ly + 19) + "\">customers" +
         (customers.empty() ? " (no links)" : "") + "</text>\n";
  out += "<line x1=\"" + fixed(lx + 8) + "\" y1=\"" + fixed(ly + 33) + "\" x2=\"" + fixed(lx + 32) +
         "\" y2=\"" + fixed(ly + 33) + "\" stroke=\"#c0392b\" stroke-width=\"1.5\"/>\n";
  out += "<use xlink:href=\"#ms\" x=\"" + fixed(lx + 20) + "\" y=\"" + fixed(ly + 33) + "\"/>\n";
  out += "<text x=\"" + fixed(lx + 40) + "\" y=\"" + fixed(ly + 37) + "\">suppliers" +
         (suppliers.empty() ? " (no links)" : "") + "</text>\n</g>\n";
  out += "</svg>\n";
  return out;
}

// The text is complete before the file is opened, so a failure while building it leaves an
// existing file untouched.
void write_degree_ccdf_svg(const std::filesystem::path& path, const DegreeDistribution& distribution,
                           std::optional<std::int64_t> links_asked) {
  const std::string text = degree_ccdf_svg(distribution, links_asked);
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("degree plot: cannot create " + path.string());
  out << text;
  // Closing flushes the buffer, so the check after it also catches a write that fails only at that
  // point, as on a full disk.
  out.close();
  if (!out) throw std::runtime_error("degree plot: writing " + path.string() + " failed");
}

}  // namespace vandrel::analysis
