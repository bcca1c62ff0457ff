// The in-memory consumer: every assembled network copied into a Network of
// its own on the thread that assembled it, and handed on in replicate order.

#include <map>
#include <mutex>

#include "vandrel/simulation/engine.hpp"

namespace vandrel {

// Networks assembled but not yet committed, by replicate.
class NetworkSink::Waiting {
 public:
  void put(Network n) {
    std::lock_guard lock(mutex_);
    networks_.insert_or_assign(n.r, std::move(n));
  }
  Network take(std::int32_t r) {
    std::lock_guard lock(mutex_);
    auto it = networks_.find(r);
    Network n = std::move(it->second);
    networks_.erase(it);
    return n;
  }

 private:
  std::mutex mutex_;
  std::map<std::int32_t, Network> networks_;
};

NetworkSink::NetworkSink(std::function<void(Network&&)> take)
    : take_(std::move(take)), waiting_(std::make_shared<Waiting>()) {}

void NetworkSink::assembled(const Replicate& rep) {
  Network n;
  n.r = rep.r;
  n.P = rep.P;
  n.A = rep.A;
  n.stats = rep.stats;
  n.offsets.assign(rep.offsets.begin(), rep.offsets.end());
  n.partners.assign(rep.partners.begin(), rep.partners.end());
  waiting_->put(std::move(n));
}

void NetworkSink::commit(const Replicate& rep) {
  if (rep.made != Made::assembled) return;
  take_(waiting_->take(rep.r));
}

}  // namespace vandrel
