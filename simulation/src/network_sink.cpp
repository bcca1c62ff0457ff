// The in-memory consumer: every assembled network copied into a Network of
// its own on the thread that assembled it, and handed on in replicate order.

#include "vandrel/simulation/engine.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"

namespace vandrel {

// Networks assembled but not yet committed, by replicate.
class NetworkSink::Waiting : public HeldByReplicate<Network> {};

NetworkSink::NetworkSink(std::function<void(Network&&)> take)
    : take_(std::move(take)), waiting_(std::make_shared<Waiting>()) {}

void NetworkSink::assembled(const Replicate& rep) {
  Network n;
  n.copy_of(rep);
  const std::int32_t r = n.r;
  waiting_->put(r, std::move(n));
}

void NetworkSink::commit(const Replicate& rep) {
  if (rep.made != Made::assembled) return;
  take_(waiting_->take(rep.r));
}

}  // namespace vandrel
