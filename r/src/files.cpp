// Edge-list files to and from incidence matrices.

#include <Rcpp.h>

#include <charconv>
#include <filesystem>
#include <optional>

#include "vandrel/files/network.hpp"
#include "vandrel/files/output_file.hpp"
#include "webs.hpp"

using namespace vandrel;

// [[Rcpp::export]]
SEXP cpp_read_network(std::string path, int P, Rcpp::Nullable<int> A, bool sparse) {
  std::optional<std::int32_t> a;
  if (A.isNotNull()) a = Rcpp::as<int>(A);
  analysis::EdgeList e = analysis::parse_edge_list(path, P, a);
  const Rcpp::List names = r::node_dimnames(e.P, e.A);
  if (sparse) return r::sparse_web(e.P, e.A, r::compress_columns(e.P, e.A, e.offsets, e.partners), e.partners, names);
  return r::dense_web(std::move(e), names);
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
