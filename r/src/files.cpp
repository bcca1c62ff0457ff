// Network files to and from incidence matrices: every form read by the
// one reader of the command line, edge lists written as the program writes
// them.

#include <Rcpp.h>

#include <charconv>
#include <filesystem>
#include <optional>

#include "vandrel/files/network.hpp"
#include "vandrel/files/observed.hpp"
#include "vandrel/files/output_file.hpp"
#include "webs.hpp"

using namespace vandrel;

namespace {

// The labels of a file with names, else the node numbers.
Rcpp::List dimnames_of(const analysis::ObservedNetwork& o) {
  if (o.customers.empty() && o.suppliers.empty()) return r::node_dimnames(o.network.P, o.network.A);
  return Rcpp::List::create(Rcpp::CharacterVector(o.customers.begin(), o.customers.end()),
                            Rcpp::CharacterVector(o.suppliers.begin(), o.suppliers.end()));
}

}  // namespace

// Every network of the file: list(webs, replicates (0 for a file of one
// network), note (the header note of pairs, or "")).
// [[Rcpp::export]]
SEXP cpp_read_network(std::string path, Rcpp::Nullable<int> P, Rcpp::Nullable<int> A, bool sparse, bool counts,
                      std::string format, Rcpp::Nullable<Rcpp::LogicalVector> header) {
  analysis::ReadOptions ro;
  const auto f = analysis::parse_format(format);
  if (!f) throw std::invalid_argument("format: expected detect, edge-list, pairs or matrix, got \"" + format + "\"");
  ro.format = *f;
  if (P.isNotNull()) ro.P = Rcpp::as<int>(P);
  if (A.isNotNull()) ro.A = Rcpp::as<int>(A);
  if (header.isNotNull()) ro.header = Rcpp::as<bool>(header);
  ro.counts = counts;
  std::vector<analysis::ObservedNetwork> networks;
  analysis::Input input(path);
  analysis::read_networks(input, ro, [&](analysis::ObservedNetwork&& o) {
    if (!sparse) r::check_dense_size(o.network.P, o.network.A);
    networks.push_back(std::move(o));
  });
  Rcpp::List webs(networks.size());
  Rcpp::IntegerVector replicates(networks.size());
  std::string note;
  for (std::size_t k = 0; k < networks.size(); ++k) {
    analysis::ObservedNetwork& o = networks[k];
    replicates[static_cast<R_xlen_t>(k)] = o.replicate;
    if (note.empty()) note = analysis::header_note(o, input.shown_name(), "header = FALSE");
    const Rcpp::List names = dimnames_of(o);
    analysis::EdgeList& e = o.network;
    if (sparse) {
      webs[static_cast<R_xlen_t>(k)] =
          r::sparse_web(e.P, e.A, r::compress_columns(e.P, e.A, e.offsets, e.partners), names);
    } else {
      webs[static_cast<R_xlen_t>(k)] = r::dense_web(std::move(e), names);
    }
  }
  return Rcpp::List::create(Rcpp::Named("webs") = webs, Rcpp::Named("replicates") = replicates,
                            Rcpp::Named("note") = note);
}

// The bytes the command-line program writes: the header, then one line
// per link, customer by customer. Written as the program writes its files,
// under a new temporary name beside the file and renamed onto it when
// complete, so an existing file is only ever replaced by a whole network.
// [[Rcpp::export]]
double cpp_write_network(SEXP web, std::string path) {
  const analysis::EdgeList e = r::edges_in_file_order(web);
  OutputFile output{std::filesystem::path(path)};
  BufferedFile& file = output.out();
  file.append("P  A\n");
  for (std::int32_t i = 1; i <= e.P; ++i) {
    char prefix[16];
    char* end = std::to_chars(prefix, prefix + sizeof prefix, i).ptr;
    for (const std::int32_t s : e.view().partners_of(i)) {
      char* line = file.reserve(40);
      char* out = std::copy(prefix, end, line);
      out = std::copy_n("   ", 3, out);
      out = std::to_chars(out, line + 40, s).ptr;
      *out++ = '\n';
      file.commit(static_cast<std::size_t>(out - line));
    }
  }
  output.commit();
  return static_cast<double>(e.partners.size());
}
