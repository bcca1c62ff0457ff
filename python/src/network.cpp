// vandrel._vandrel.Network: a network held in C++, its arrays lent to numpy
// without copies, its measures and its file made by the library's code.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "bindings.hpp"
#include "network_core.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/files/observed.hpp"
#include "vandrel/files/writer.hpp"

namespace vandrel::python {

namespace py = pybind11;

// Copies both spans, so the caller's arrays may go once it returns. With `pairs` set, offsets must
// hold P + 1 entries, since lay_out_pairs reads offsets[0] to offsets[P]. With it unset, edges
// stays empty although links() already reports offsets.back(), so lay_out_pairs has to run before
// anyone reads the edges.
NetworkCore make_core(std::int32_t P, std::int32_t A, std::span<const std::int64_t> offsets,
                      std::span<const std::int32_t> partners, bool pairs) {
  NetworkCore n;
  n.P = P;
  n.A = A;
  n.offsets.assign(offsets.begin(), offsets.end());
  n.partners.assign(partners.begin(), partners.end());
  if (pairs) lay_out_pairs(n);
  return n;
}

namespace {

// Owns the malloc'd buffers that wait between two Pairs: take hands ownership to the caller, give
// takes it back. Buffers are filed under their capacity in 32-bit words. held_ counts the bytes of
// waiting buffers only, not of those in use, and stays at or below kMostBytes.
class PairsPool {
 public:
  static constexpr std::size_t kMostBytes = std::size_t{256} << 20;

  // A buffer of at least `words` (at most twice as many), or nullptr.
  std::int32_t* take(std::size_t words, std::size_t& capacity) {
    const std::lock_guard lock(mutex_);
    // The smallest waiting buffer that is large enough. With 100, 300 and 900 waiting, a request
    // for 200 takes the 300; a request for 120 gets nullptr, because 300 exceeds 240. The upper
    // bound keeps a small network from tying up a large buffer.
    const auto it = free_.lower_bound(words);
    if (it == free_.end() || it->first > 2 * words) return nullptr;
    // Reports the buffer's full capacity, not `words`, so that give later files it under its real
    // size. Both fields are copied out before erase invalidates the iterator.
    capacity = it->first;
    std::int32_t* p = it->second;
    held_ -= capacity * sizeof(std::int32_t);
    free_.erase(it);
    return p;
  }

  // The caller loses the buffer either way: it is kept for reuse or freed. Nothing already waiting
  // is evicted to make room.
  void give(std::int32_t* p, std::size_t capacity) {
    {
      const std::lock_guard lock(mutex_);
      // With 200 MiB waiting, a buffer of 50 MiB is kept, while one of 60 MiB would make 260 and
      // is freed.
      if (held_ + capacity * sizeof(std::int32_t) <= kMostBytes) {
        free_.emplace(capacity, p);
        held_ += capacity * sizeof(std::int32_t);
        return;
      }
    }
    // Freed after the lock's scope has ended, so that other threads do not wait while the memory
    // is unmapped.
    std::free(p);
  }

 private:
  std::mutex mutex_;
  // A multimap, since several buffers of equal capacity can wait at once.
  std::multimap<std::size_t, std::int32_t*> free_;
  std::size_t held_ = 0;
};

PairsPool& pairs_pool() {
  static auto* pool = new PairsPool;  // never destroyed: networks may outlive the module's statics
  return *pool;
}

}  // namespace

Pairs::~Pairs() {
  // data_ is null after a move or before the first growth, so a buffer is given back by one owner
  // only.
  if (data_ != nullptr) pairs_pool().give(data_, capacity_);
}

// Takes the buffer itself, so its address does not change; the source is left empty and its
// destructor gives nothing back.
Pairs::Pairs(Pairs&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Pairs& Pairs::operator=(Pairs&& other) noexcept {
  // Without this test a self-move would put the buffer in the pool while this object still pointed
  // at it.
  if (this != &other) {
    if (data_ != nullptr) pairs_pool().give(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// Capacity never shrinks: a request that fits only changes size_. Growing swaps the buffer without
// copying, so the old values are lost and pointers from an earlier data() no longer hold.
void Pairs::resize(std::size_t words) {
  if (words > capacity_) {
    if (data_ != nullptr) pairs_pool().give(data_, capacity_);
    // Cleared before the allocation that may throw; otherwise the destructor would give back a
    // second time a buffer the pool already has.
    data_ = nullptr;
    capacity_ = 0;
    std::size_t capacity = 0;
    std::int32_t* p = pairs_pool().take(words, capacity);
    if (p == nullptr) {
      // Must come from malloc, because the pool releases buffers with std::free.
      p = static_cast<std::int32_t*>(std::malloc(std::max<std::size_t>(words, 1) * sizeof(std::int32_t)));
      if (p == nullptr) throw std::bad_alloc();
      capacity = std::max<std::size_t>(words, 1);
    }
    data_ = p;
    capacity_ = capacity;
  }
  size_ = words;
}

// Customer i, counted from 1, owns partners[offsets[i - 1]] up to but not including
// partners[offsets[i]]. With P = 2, offsets {0, 2, 3} and partners {3, 4, 3}, the pairs are 1,3,
// 1,4, 2,3. The buffer is sized from partners but filled by offsets, so offsets must run from 0 to
// partners.size(). A customer without links writes nothing.
void lay_out_pairs(NetworkCore& n) {
  n.edges.resize(2 * n.partners.size());
  std::int32_t* e = n.edges.data();
  for (std::int32_t i = 1; i <= n.P; ++i) {
    for (auto k = n.offsets[static_cast<std::size_t>(i - 1)]; k < n.offsets[static_cast<std::size_t>(i)]; ++k) {
      *e++ = i;
      *e++ = n.partners[static_cast<std::size_t>(k)];
    }
  }
}

namespace {

using Core = std::shared_ptr<NetworkCore>;

// A read-only numpy array over memory that `owner` keeps alive.
template <class T>
py::array view_of(const T* data, std::vector<py::ssize_t> shape, py::handle owner) {
  // Passing `owner` as the base makes numpy hold a reference to it; without a base pybind11 would
  // copy the data.
  py::array a(py::dtype::of<T>(), std::move(shape), {}, data, owner);
  // The core's measures and writer read the rows while edges is a separate copy of them, so a
  // write from Python would make the two disagree.
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// The array keeps the vector's raw pointer, so the vector must not be resized while a view exists.
template <class T>
py::array view_of(const std::vector<T>& data, std::vector<py::ssize_t> shape, py::handle owner) {
  return view_of(data.data(), std::move(shape), owner);
}

template <class T>
py::object optional_value(const std::optional<T>& v) {
  return v ? py::cast(*v) : py::none();
}

// The columns of the summary CSV, in its order.
py::dict measures_of(const NetworkCore& n) {
  analysis::NetworkMeasures m;
  {
    // The measuring touches C++ data only, so other Python threads may run; the scope ends, and
    // the lock is held again, before the dict is built.
    py::gil_scoped_release unlocked;
    m = analysis::measure(n.view());
  }
  py::dict d;
  d["P"] = m.P;
  d["A"] = m.A;
  d["links"] = m.links;
  d["distinct_pairs"] = m.distinct_pairs;
  d["repeated_links"] = m.repeated_links;
  d["linked_customers"] = m.linked_customers;
  d["linked_suppliers"] = m.linked_suppliers;
  d["connectance"] = optional_value(m.connectance);
  d["mean_customer_degree"] = optional_value(m.mean_customer_degree);
  d["max_customer_degree"] = optional_value(m.max_customer_degree);
  d["mean_supplier_degree"] = optional_value(m.mean_supplier_degree);
  d["max_supplier_degree"] = optional_value(m.max_supplier_degree);
  d["nodf"] = optional_value(m.nodf);
  // What only the run that grew the network knows; None for a file.
  py::object share = py::none();
  py::object capped = py::none();
  if (n.stats) {
    // No link steps leaves the share None instead of dividing by zero; 30 new-supplier steps out
    // of 120 give 0.25. The capped count below is reported in both cases.
    if (n.stats->link_steps > 0) {
      share = py::cast(static_cast<double>(n.stats->new_supplier_steps) / static_cast<double>(n.stats->link_steps));
    }
    capped = py::cast(n.stats->capped);
  }
  d["new_supplier_share"] = share;
  d["capped_customers"] = capped;
  d["nodf_rows"] = optional_value(m.nodf_rows);
  d["nodf_columns"] = optional_value(m.nodf_columns);
  d["sd_customer_degree"] = optional_value(m.sd_customer_degree);
  d["sd_supplier_degree"] = optional_value(m.sd_supplier_degree);
  return d;
}

// The columns of a chosen list of measures (measure_set.hpp), in its
// order: whole ones as int, the others as float, None where empty.
py::dict chosen_measures_of(const NetworkCore& n, const std::string& list) {
  const analysis::MeasureSet set = analysis::MeasureSet::parse(list);
  // Refused before any computing: a links_only core holds one link per non-zero cell, not the
  // counts these measures need.
  if (set.needs_counts() && n.links_only) throw std::invalid_argument(analysis::counts_needed(set, "counts=True"));
  analysis::RunColumns run;
  if (n.stats) {
    if (n.stats->link_steps > 0)
      run.new_supplier_share =
          static_cast<double>(n.stats->new_supplier_steps) / static_cast<double>(n.stats->link_steps);
    run.capped_customers = n.stats->capped;
  }
  std::vector<std::optional<double>> values;
  {
    py::gil_scoped_release unlocked;
    std::optional<analysis::CountWeb> counts;
    // Built only when a chosen measure needs it. It is declared outside the call because evaluate
    // receives a pointer to it.
    if (set.needs_counts()) counts = analysis::count_web(n.view());
    values = set.evaluate({n.view(), counts ? &*counts : nullptr, &run});
  }
  py::dict d;
  const auto& columns = set.columns();
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const auto& v = values[k];
    // Values arrive as doubles, so a whole column's 12.0 becomes the int 12. The py::object
    // wrappers give both branches one type.
    d[py::str(columns[k].name)] = !v ? py::none()
                                     : columns[k].whole ? py::object(py::int_(static_cast<std::int64_t>(*v)))
                                                        : py::object(py::float_(*v));
  }
  return d;
}

py::dict measures_with(const NetworkCore& n, const std::optional<std::string>& list) {
  return list ? chosen_measures_of(n, *list) : measures_of(n);
}

py::object stats_of(const NetworkCore& n) {
  if (!n.stats) return py::none();
  const ReplicateStats& s = *n.stats;
  py::dict d;
  d["clock"] = s.clock;
  d["libc_seed"] = s.libc_seed;
  d["links"] = s.links;
  d["link_steps"] = s.link_steps;
  d["new_supplier_steps"] = s.new_supplier_steps;
  d["capped_customers"] = s.capped;
  d["new_supplier_share"] =
      s.link_steps > 0 ? py::cast(static_cast<double>(s.new_supplier_steps) / static_cast<double>(s.link_steps))
                       : py::none();
  return d;
}

// Every network of a file through the one reader: a list of (core,
// labels or None, header note), one entry, or one per replicate of a csv
// table.
py::list read_cores(const std::string& path, std::optional<std::int32_t> P, std::optional<std::int32_t> A,
                    const std::string& format, std::optional<bool> header, bool counts) {
  analysis::ReadOptions ro;
  const auto f = analysis::parse_format(format);
  if (!f) throw std::invalid_argument("format: expected detect, edge-list, pairs or matrix, got '" + format + "'");
  ro.format = *f;
  ro.P = P;
  ro.A = A;
  ro.header = header;
  ro.counts = counts;
  std::vector<analysis::ObservedNetwork> networks;
  std::string shown;
  {
    // The callback below only moves C++ objects into a vector, so it can run without the
    // interpreter lock. Python objects are made after this scope, once the whole file has been
    // read.
    py::gil_scoped_release unlocked;
    analysis::Input input(path);
    // Copied out because the header notes need the name after `input` is gone.
    shown = input.shown_name();
    analysis::read_networks(input, ro, [&](analysis::ObservedNetwork&& o) { networks.push_back(std::move(o)); });
  }
  py::list out;
  for (analysis::ObservedNetwork& o : networks) {
    auto core = std::make_shared<NetworkCore>();
    core->P = o.network.P;
    core->A = o.network.A;
    // The rows are moved rather than copied through make_core, so the pairs are laid out
    // explicitly once both are in place.
    core->offsets = std::move(o.network.offsets);
    core->partners = std::move(o.network.partners);
    core->replicate = o.replicate;
    core->links_only = !analysis::read_as_counts(o, ro);
    lay_out_pairs(*core);
    py::object labels = py::none();
    if (!o.customers.empty() || !o.suppliers.empty()) labels = py::make_tuple(o.customers, o.suppliers);
    out.append(py::make_tuple(core, labels, analysis::header_note(o, shown, "header=False")));
  }
  return out;
}

// The raw words of an array, and back: a pickled network is a few
// memory copies, not a Python integer per link.
template <class T>
py::bytes as_bytes(const std::vector<T>& v) {
  // Bytes are in the machine's own order, so a pickle suits machines of the same byte order. Three
  // 64-bit offsets become 24 bytes.
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

template <class T>
std::vector<T> from_bytes(py::handle b) {
  const std::string raw = b.cast<std::string>();
  // 24 bytes make three 64-bit values; 25 cannot be whole values and are refused.
  if (raw.size() % sizeof(T) != 0) throw std::invalid_argument("not a pickled vandrel network");
  std::vector<T> v(raw.size() / sizeof(T));
  std::memcpy(v.data(), raw.data(), raw.size());
  return v;
}

// The rows are copied into a local Replicate while the interpreter lock is held; the file is then
// written from that copy with the lock released.
void write_core(const NetworkCore& n, const std::filesystem::path& path) {
  Replicate rep;
  rep.r = n.replicate;
  rep.P = n.P;
  rep.A = n.A;
  rep.offsets = n.offsets;
  rep.partners = n.partners;
  py::gil_scoped_release unlocked;
  write_edge_list_file(rep, path);
}

}  // namespace

void bind_network(py::module_& m) {
  py::class_<NetworkCore, Core>(m, "NetworkCore", "A network held by the C++ library (see vandrel.Network).")
      .def_readonly("replicate", &NetworkCore::replicate)
      .def_readonly("P", &NetworkCore::P)
      .def_readonly("A", &NetworkCore::A)
      .def_property_readonly("links", &NetworkCore::links)
      .def_property_readonly("stats", &stats_of)
      .def_property_readonly("edges",
                             [](py::object self) {
                               // The getter takes the Python object, not the core, because view_of
                               // needs it as the array's owner.
                               const auto& n = self.cast<const NetworkCore&>();
                               return view_of(n.edges.data(), {static_cast<py::ssize_t>(n.links()), 2}, self);
                             })
      .def_property_readonly("offsets",
                             [](py::object self) {
                               const auto& n = self.cast<const NetworkCore&>();
                               return view_of(n.offsets, {static_cast<py::ssize_t>(n.offsets.size())}, self);
                             })
      .def_property_readonly("partners",
                             [](py::object self) {
                               const auto& n = self.cast<const NetworkCore&>();
                               return view_of(n.partners, {static_cast<py::ssize_t>(n.partners.size())}, self);
                             })
      .def("measures", &measures_with, py::arg("measures") = py::none())
      .def("write", &write_core, py::arg("path"))
      // Pickled as its compressed rows and stats, so that networks travel
      // between processes (Dask workers, multiprocessing) whole.
      .def(py::pickle(
          [](const NetworkCore& n) {
            py::object stats = py::none();
            if (n.stats) {
              const ReplicateStats& st = *n.stats;
              // The unpickler reads these by position, so both sides must change together.
              stats = py::make_tuple(st.clock, st.libc_seed, st.links, st.link_steps, st.new_supplier_steps, st.capped);
            }
            // The pairs are left out, as make_core rebuilds them from the rows. Entries are read
            // back by index, so a new one belongs at the end, with the size test widened to match.
            return py::make_tuple(n.replicate, n.P, n.A, stats, as_bytes(n.offsets), as_bytes(n.partners),
                                  n.links_only);
          },
          [](const py::tuple& t) {
            // Six entries: pickled before links_only was kept.
            if (t.size() != 6 && t.size() != 7) throw std::invalid_argument("not a pickled vandrel network");
            const auto offsets = from_bytes<std::int64_t>(t[4]);
            const auto partners = from_bytes<std::int32_t>(t[5]);
            auto n = std::make_shared<NetworkCore>(
                make_core(t[1].cast<std::int32_t>(), t[2].cast<std::int32_t>(), offsets, partners));
            analysis::check_view(n->view());
            n->replicate = t[0].cast<std::int32_t>();
            // A six-entry pickle keeps the default, false.
            if (t.size() == 7) n->links_only = t[6].cast<bool>();
            if (!t[3].is_none()) {
              const auto st = t[3].cast<py::tuple>();
              n->stats = ReplicateStats{st[0].cast<std::int64_t>(), st[1].cast<std::uint32_t>(),
                                        st[2].cast<std::int64_t>(), st[3].cast<std::int64_t>(),
                                        st[4].cast<std::int64_t>(), st[5].cast<std::int32_t>()};
            }
            return n;
          }));

  m.def("read", &read_cores, py::arg("path"), py::arg("P") = py::none(), py::arg("A") = py::none(),
        py::arg("format") = "detect", py::arg("header") = py::none(), py::arg("counts") = false);
}

}  // namespace vandrel::python
