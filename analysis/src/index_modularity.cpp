// Bipartite modularity: Barber (2007), "Modularity and community detection
// in bipartite networks", Phys. Rev. E 76:066102, for weights as Dormann &
// Strauss (2014), Methods Ecol. Evol. 5:90-98, use it; maximised by LPAwb+,
// Beckett (2016), "Improved community detection in weighted bipartite
// networks", Royal Society Open Science 3:140536, which builds on the
// label propagation of Barber & Clark (2009) and the LPAb+ of Liu & Murata
// (2010).

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "vandrel/analysis/indices.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel::analysis {

namespace {

// Uniform in [0, n), n > 0, from 32-bit draws without bias (Lemire 2019,
// "Fast random integer generation in an interval"): the high word of
// draw * n, redrawn in the rare case that the low word falls in the
// uneven remainder.
std::uint32_t below(RNG& g, std::uint32_t n) {
  std::uint64_t product = std::uint64_t{g.rand_int32()} * n;
  auto low = static_cast<std::uint32_t>(product);
  if (low < n) {
    const std::uint32_t threshold = (0u - n) % n;
    while (low < threshold) {
      product = std::uint64_t{g.rand_int32()} * n;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32);
}

constexpr std::int32_t kMaxRounds = 100000;

// One side's adjacency to the other: node x holds the other side's nodes
// other[offsets[x] .. offsets[x+1]) with weights weight[..].
struct Adjacency {
  const std::vector<std::int64_t>& offsets;
  const std::vector<std::int32_t>& other;
  const std::vector<double>& weight;
};

std::vector<double> totals(const Adjacency& a) {
  std::vector<double> t(a.offsets.size() - 1, 0.0);
  for (std::size_t x = 0; x + 1 < a.offsets.size(); ++x)
    for (auto k = a.offsets[x]; k < a.offsets[x + 1]; ++k) t[x] += a.weight[static_cast<std::size_t>(k)];
  return t;
}

// The search: labels 0..L-1 shared by the two sides ("red", the smaller,
// and "blue"); -1 marks a blue node not yet labelled.
class Search {
 public:
  Search(const Adjacency& red, const Adjacency& blue, double m, RNG& rng)
      : red_(red), blue_(blue), m_(m), rng_(rng), red_degree_(totals(red)), blue_degree_(totals(blue)),
        labels_(static_cast<std::int32_t>(red_degree_.size())) {
    const auto L = static_cast<std::size_t>(labels_);
    weight_to_.assign(L, 0.0);
    marked_.assign(L, 0);
    other_total_.assign(L, 0.0);
  }

  // From the given red labels, blue ones unset.
  void start(std::vector<std::int32_t> red_labels) {
    red_label_ = std::move(red_labels);
    blue_label_.assign(blue_degree_.size(), -1);
  }

  // LPAwb+: propagation to a local maximum, then the best merge of two
  // modules and propagation again, while a merge raises Q.
  void run() {
    propagate();
    while (merge_best()) propagate();
  }

  const std::vector<std::int32_t>& red_labels() const { return red_label_; }
  const std::vector<std::int32_t>& blue_labels() const { return blue_label_; }

 private:
  // Stage one: the blue nodes take the labels that maximise Q given the
  // red ones, then the red given the blue, until a round changes nothing.
  // Nodes of one side do not interact in Q, so updating a whole side at
  // once is an exact maximisation over that side, and every change raises Q.
  void propagate() {
    for (std::int32_t round = 0; round < kMaxRounds; ++round) {
      const bool blue_changed = update(blue_, blue_degree_, blue_label_, red_label_, red_degree_);
      const bool red_changed = update(red_, red_degree_, red_label_, blue_label_, blue_degree_);
      if (!blue_changed && !red_changed) break;
    }
  }

  // Node x of a side, of total k_x, gains m * w_l - k_x * T_l (times 1 / m^2)
  // from label l, w_l its weight to the other side's nodes labelled l and
  // T_l their total. Scaled so, the scores of count webs are exact integers.
  bool update(const Adjacency& side, const std::vector<double>& degree, std::vector<std::int32_t>& label,
              const std::vector<std::int32_t>& other_label, const std::vector<double>& other_degree) {
    std::fill(other_total_.begin(), other_total_.end(), 0.0);
    for (std::size_t o = 0; o < other_label.size(); ++o)
      if (other_label[o] >= 0) other_total_[static_cast<std::size_t>(other_label[o])] += other_degree[o];
    bool changed = false;
    for (std::size_t x = 0; x < degree.size(); ++x) {
      const double k = degree[x];
      if (k == 0.0) continue;  // no links: no label changes Q
      touched_.clear();
      for (auto p = side.offsets[x]; p < side.offsets[x + 1]; ++p) {
        const std::int32_t l = other_label[static_cast<std::size_t>(side.other[static_cast<std::size_t>(p)])];
        if (l < 0) continue;
        const auto ul = static_cast<std::size_t>(l);
        if (!marked_[ul]) {
          marked_[ul] = 1;
          touched_.push_back(l);
        }
        weight_to_[ul] += side.weight[static_cast<std::size_t>(p)];
      }
      const auto score = [&](std::int32_t l) {
        const auto ul = static_cast<std::size_t>(l);
        return (marked_[ul] ? m_ * weight_to_[ul] : 0.0) - k * other_total_[ul];
      };
      double best = -std::numeric_limits<double>::infinity();
      ties_.clear();
      const auto consider = [&](std::int32_t l) {
        const double s = score(l);
        if (s > best) {
          best = s;
          ties_.assign(1, l);
        } else if (s == best) {
          ties_.push_back(l);
        }
      };
      // Only the labels of its neighbours can be best: their scores sum to
      // k (m - sum of their T) >= 0, and any other label scores -k T <= 0.
      for (const std::int32_t l : touched_) consider(l);
      const std::int32_t current = label[x];
      if (current < 0 || score(current) != best) {
        label[x] = ties_.size() == 1 ? ties_[0] : ties_[below(rng_, static_cast<std::uint32_t>(ties_.size()))];
        changed = true;
      }
      for (const std::int32_t l : touched_) {
        marked_[static_cast<std::size_t>(l)] = 0;
        weight_to_[static_cast<std::size_t>(l)] = 0.0;
      }
    }
    return changed;
  }

  // Stage two: merging modules a and b raises m^2 Q by
  //   m (E_ab + E_ba) - (K_a D_b + K_b D_a),
  // E_ab the weight from red nodes of a to blue nodes of b, K and D the
  // red and blue totals. Only modules joined by links can gain. The pairs
  // of the largest gain are merged (all of them that share no module,
  // in order of labels), if it is positive.
  bool merge_best() {
    const auto L = static_cast<std::size_t>(labels_);
    std::vector<double> K(L, 0.0), D(L, 0.0);
    for (std::size_t x = 0; x < red_label_.size(); ++x)
      if (red_label_[x] >= 0) K[static_cast<std::size_t>(red_label_[x])] += red_degree_[x];
    for (std::size_t y = 0; y < blue_label_.size(); ++y)
      if (blue_label_[y] >= 0) D[static_cast<std::size_t>(blue_label_[y])] += blue_degree_[y];
    std::vector<std::pair<std::uint64_t, double>> between;
    for (std::size_t x = 0; x < red_label_.size(); ++x) {
      const std::int32_t a = red_label_[x];
      for (auto p = red_.offsets[x]; p < red_.offsets[x + 1]; ++p) {
        const std::int32_t b = blue_label_[static_cast<std::size_t>(red_.other[static_cast<std::size_t>(p)])];
        if (a == b || a < 0 || b < 0) continue;
        const auto lo = static_cast<std::uint64_t>(std::min(a, b));
        const auto hi = static_cast<std::uint64_t>(std::max(a, b));
        between.emplace_back(lo << 32 | hi, red_.weight[static_cast<std::size_t>(p)]);
      }
    }
    if (between.empty()) return false;
    std::sort(between.begin(), between.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
    struct Pair {
      std::int32_t a, b;
      double gain;
    };
    std::vector<Pair> pairs;
    double best = 0.0;
    for (std::size_t k = 0; k < between.size();) {
      std::size_t e = k;
      double w = 0.0;
      while (e < between.size() && between[e].first == between[k].first) w += between[e++].second;
      const auto a = static_cast<std::int32_t>(between[k].first >> 32);
      const auto b = static_cast<std::int32_t>(between[k].first & 0xffffffffu);
      const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
      const double gain = m_ * w - (K[ua] * D[ub] + K[ub] * D[ua]);
      if (gain > 0.0 && gain >= best) {
        if (gain > best) pairs.clear();
        best = gain;
        pairs.push_back({a, b, gain});
      }
      k = e;
    }
    if (pairs.empty()) return false;
    std::vector<std::int32_t> into(L);
    std::iota(into.begin(), into.end(), 0);
    std::vector<char> taken(L, 0);
    for (const Pair& pr : pairs) {
      if (taken[static_cast<std::size_t>(pr.a)] || taken[static_cast<std::size_t>(pr.b)]) continue;
      taken[static_cast<std::size_t>(pr.a)] = taken[static_cast<std::size_t>(pr.b)] = 1;
      into[static_cast<std::size_t>(pr.b)] = pr.a;
    }
    for (auto& l : red_label_)
      if (l >= 0) l = into[static_cast<std::size_t>(l)];
    for (auto& l : blue_label_)
      if (l >= 0) l = into[static_cast<std::size_t>(l)];
    return true;
  }

  const Adjacency& red_;
  const Adjacency& blue_;
  double m_;
  RNG& rng_;
  std::vector<double> red_degree_;
  std::vector<double> blue_degree_;
  std::int32_t labels_;
  std::vector<std::int32_t> red_label_;
  std::vector<std::int32_t> blue_label_;
  // Scratch of update().
  std::vector<double> weight_to_;
  std::vector<char> marked_;
  std::vector<double> other_total_;
  std::vector<std::int32_t> touched_;
  std::vector<std::int32_t> ties_;
};

// Labels renumbered 0.. in order of first appearance along the rows, then
// the columns; nodes without links get -1.
void renumber(const CountWeb& web, const CountWeb& t, std::vector<std::int32_t>& rows, std::vector<std::int32_t>& columns,
              std::int32_t& modules) {
  std::int32_t next = 0;
  // A map through a sorted copy: the labels are few beside the nodes.
  std::vector<std::int32_t> all;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (web.offsets[i + 1] > web.offsets[i]) all.push_back(rows[i]);
  for (std::size_t j = 0; j < columns.size(); ++j)
    if (t.offsets[j + 1] > t.offsets[j]) all.push_back(columns[j]);
  std::vector<std::int32_t> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::int32_t> assigned(sorted.size(), -1);
  const auto renumbered = [&](std::int32_t label) {
    const auto at = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), label) - sorted.begin());
    if (assigned[at] < 0) assigned[at] = next++;
    return assigned[at];
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = web.offsets[i + 1] > web.offsets[i] ? renumbered(rows[i]) : -1;
  for (std::size_t j = 0; j < columns.size(); ++j)
    columns[j] = t.offsets[j + 1] > t.offsets[j] ? renumbered(columns[j]) : -1;
  modules = next;
}

}  // namespace

double barber_modularity(const CountWeb& web, std::span<const std::int32_t> row_module,
                         std::span<const std::int32_t> column_module) {
  check_count_web(web);
  if (row_module.size() != static_cast<std::size_t>(web.rows) || column_module.size() != static_cast<std::size_t>(web.columns))
    throw std::invalid_argument("modularity: " + std::to_string(row_module.size()) + " row and " +
                                std::to_string(column_module.size()) + " column labels for a " +
                                std::to_string(web.rows) + " x " + std::to_string(web.columns) + " web");
  std::vector<std::int32_t> labels(row_module.begin(), row_module.end());
  labels.insert(labels.end(), column_module.begin(), column_module.end());
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  const auto index = [&](std::int32_t l) {
    return static_cast<std::size_t>(std::lower_bound(labels.begin(), labels.end(), l) - labels.begin());
  };
  std::vector<double> inside(labels.size(), 0.0), K(labels.size(), 0.0), D(labels.size(), 0.0);
  double m = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(web.rows); ++i) {
    const std::size_t a = index(row_module[i]);
    for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k) {
      const double w = web.weights[static_cast<std::size_t>(k)];
      const auto j = static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)]);
      const std::size_t b = index(column_module[j]);
      m += w;
      K[a] += w;
      D[b] += w;
      if (a == b) inside[a] += w;
    }
  }
  if (m == 0.0) return 0.0;
  double sum = 0.0;
  for (std::size_t l = 0; l < labels.size(); ++l) sum += m * inside[l] - K[l] * D[l];
  return sum / (m * m);
}

Modularity modularity(const CountWeb& web, const ModularityOptions& options) {
  check_count_web(web);
  if (options.restarts < 0) throw std::invalid_argument("modularity: restarts must be >= 0");
  const CountWeb t = transposed(web);
  double m = 0.0;
  for (const double w : web.weights) m += w;
  Modularity out;
  out.row_module.assign(static_cast<std::size_t>(web.rows), -1);
  out.column_module.assign(static_cast<std::size_t>(web.columns), -1);
  if (m == 0.0) return out;

  // The smaller side starts with the labels (Beckett's red nodes).
  const bool rows_red = web.rows <= web.columns;
  const Adjacency row_side{web.offsets, web.columns_of, web.weights};
  const Adjacency column_side{t.offsets, t.columns_of, t.weights};
  const Adjacency& red = rows_red ? row_side : column_side;
  const Adjacency& blue = rows_red ? column_side : row_side;
  const auto n_red = static_cast<std::uint32_t>(rows_red ? web.rows : web.columns);

  RNG rng(options.seed);
  Search search(red, blue, m, rng);
  double best = -std::numeric_limits<double>::infinity();
  for (std::int32_t attempt = 0; attempt <= options.restarts; ++attempt) {
    std::vector<std::int32_t> start(n_red);
    if (attempt == 0) {
      std::iota(start.begin(), start.end(), 0);  // every red node a module of its own
    } else {
      // A random partition of the red nodes into 1..n_red modules.
      const std::uint32_t k = 1 + below(rng, n_red);
      for (auto& l : start) l = static_cast<std::int32_t>(below(rng, k));
    }
    search.start(std::move(start));
    search.run();
    std::vector<std::int32_t> rows = rows_red ? search.red_labels() : search.blue_labels();
    std::vector<std::int32_t> columns = rows_red ? search.blue_labels() : search.red_labels();
    const double q = barber_modularity(web, rows, columns);
    if (q > best) {
      best = q;
      out.q = q;
      out.row_module = std::move(rows);
      out.column_module = std::move(columns);
    }
  }
  renumber(web, t, out.row_module, out.column_module, out.modules);
  return out;
}

Modularity modularity(const NetworkView& view, const ModularityOptions& options) {
  return modularity(binary_web(view), options);
}

}  // namespace vandrel::analysis
