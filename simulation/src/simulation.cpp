// The simulation's own bookkeeping: construction, the rule that fixes how
// many links each customer makes, and the finished replicate as sinks see
// it. The three operations live in initialization.cpp, model.cpp and
// writer.cpp.

#include "vandrel/simulation/simulation.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

Simulation::Simulation(RNG& x_, LibcFlavour flavour, ClockSource clock)
    : x(x_), flavour_(flavour), clock_(std::move(clock)) {}

std::int64_t Simulation::links_of(std::int32_t i) const {
  const std::int64_t t = customer[static_cast<std::size_t>(i)].target;
  if (sup <= 0 || t < 1) return 0;
  return i == 1 ? t : std::min<std::int64_t>(t, sup);
}

std::int32_t Simulation::capped_customers() const {
  std::int32_t capped = 0;
  for (std::int32_t i = 2; i <= cus; ++i) {
    if (customer[static_cast<std::size_t>(i)].target > sup) ++capped;
  }
  return capped;
}

std::int64_t Simulation::planned_links() const {
  std::int64_t links = 0;
  for (std::int32_t i = 1; i <= cus; ++i) links += links_of(i);
  return links;
}

std::int64_t Simulation::model_draws() const {
  std::int64_t n = 0;
  for (std::int32_t i = 2; i <= cus; ++i) n += links_of(i);
  return n;
}

std::span<const std::int32_t> Simulation::partners() const noexcept {
  if (offsets_.empty() || pool_.empty()) return {};
  return {pool_.data() + 1, static_cast<std::size_t>(offsets_.back())};
}

Replicate Simulation::replicate() const {
  Replicate rep;
  rep.r = r;
  rep.P = cus;
  rep.A = sup;
  rep.made = Made::assembled;
  rep.stats = stats_;
  rep.offsets = offsets();
  rep.partners = partners();
  return rep;
}

// Each sink in turn takes the network and commits it, so that the progress
// line, first in the list, is out before the file is written.
void Simulation::writematrix() {
  const Replicate rep = replicate();
  Replicate done = rep;
  done.offsets = {};
  done.partners = {};
  for (Sink* sink : matrix) {
    sink->assembled(rep);
    sink->commit(done);
  }
}

}  // namespace vandrel
