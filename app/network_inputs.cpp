#include "network_inputs.hpp"

#include <CLI/CLI.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <limits>
#include <new>
#include <ostream>
#include <sstream>

#include "commands.hpp"
#include "numbers.hpp"
#include "vandrel/files/memory_gate.hpp"
#include "vandrel/run/in_input_order.hpp"
#include "vandrel/run/policy.hpp"

namespace vandrel::app {

analysis::ReadOptions InputOptions::read_options() const {
  analysis::ReadOptions ro;
  ro.P = P;
  ro.A = A;
  ro.counts = counts;
  if (header) ro.header = true;
  if (no_header) ro.header = false;
  return ro;
}

void add_input_options(CLI::App& cli, InputOptions& o) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  decimal(cli.add_option("-P", o.P,
                         "Number of customers (nodes 1..P): needed for edge lists and csv tables, which carry no\n"
                         "sizes; matrices and label pairs have their own"),
          0, kMax);
  decimal(cli.add_option("-A", o.A, "Number of suppliers (nodes P+1..P+A); default: largest supplier number - P"), 0,
          kMax);
  cli.add_flag("--counts", o.counts,
               "A matrix with names: read each cell as a number of links (whole, 0 or more), not as one link\n"
               "wherever it is not zero (vandrel's own matrices always hold counts)");
  auto* header = cli.add_flag("--header", o.header, "Label pairs: the first line names the columns");
  cli.add_flag("--no-header", o.no_header, "Label pairs: the first line is a link")->excludes(header);
  decimal(cli.add_option("-j,--jobs", o.jobs,
                         "Files read at once; the output does not depend on it (default: one per hardware thread)"),
          1, 1024)
      ->type_name("N");
}

namespace {
constexpr std::size_t kKeptOpen = 256;
}  // namespace

std::vector<OpenedInput> open_inputs(const std::vector<std::string>& files, const InputOptions& options) {
  const analysis::ReadOptions ro = options.read_options();
  std::vector<OpenedInput> inputs;
  inputs.reserve(files.size());
  bool standard_input = false;
  for (const std::string& file : files) {
    if (file == "-") {
      if (standard_input) throw UsageError("standard input (\"-\") can be read only once");
      standard_input = true;
    }
    try {
      analysis::Input input(file);
      const analysis::InputForm form = analysis::input_form(input, ro);
      if (analysis::needs_P(form) && !options.P) {
        throw UsageError(input.shown_name() + ": -P is needed: " +
                         (form == analysis::InputForm::link_table ? "a csv table" : "an edge list") +
                         " does not say how many customers there are");
      }
      // Beyond the first few hundred, files wait their turn without a
      // descriptor each (pipes stay open): far below any limit on open files.
      if (inputs.size() >= kKeptOpen) input.set_aside();
      inputs.push_back({std::move(input), form});
    } catch (const analysis::EdgeListError& e) {
      throw UsageError(e.what());
    }
  }
  return inputs;
}

void read_input(OpenedInput& opened, const InputOptions& options, std::ostream& err,
                const std::function<void(analysis::ObservedNetwork&&)>& each) {
  const std::string name = opened.input.shown_name();
  try {
    analysis::read_networks(opened.input, options.read_options(), [&](analysis::ObservedNetwork&& o) {
      if (const std::string note = analysis::header_note(o, name, "--no-header"); !note.empty()) {
        err << "vandrel: " << note << '\n' << std::flush;
      }
      each(std::move(o));
    });
  } catch (const analysis::EdgeListError& e) {
    throw UsageError(e.what());
  } catch (const analysis::EdgeListTooLarge& e) {
    throw RunError(e.what());
  } catch (const std::bad_alloc&) {
    throw RunError(name + ": not enough memory for its network");
  }
}

}  // namespace vandrel::app

namespace vandrel::app {

namespace {

// Each file read takes the memory of its network and gives it back: a few
// MB a file, again and again. glibc returns a heap's free top to the
// system once it exceeds twice the largest block freed so far, so every
// file would fault its pages in anew, and with several readers they take
// turns at the process's address-space lock: at 100 files of 200 000
// links on 15 threads, that was a third of the run. So each thread keeps
// up to a quarter of kAlwaysFits (the readers' memory below which none is
// counted against the room) free for its next file, blocks below an
// eighth of it come from the heap rather than being mapped one by one,
// and a heap grows by an eighth at a time: each growth locks the address
// space against the page faults of the other readers. Larger networks
// are mapped, and given back, as before.
void keep_memory_for_the_next_file() {
#if defined(__GLIBC__)
  static const bool kept = [] {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(analysis::kAlwaysFits / 8));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(analysis::kAlwaysFits / 4));
    mallopt(M_TOP_PAD, static_cast<int>(analysis::kAlwaysFits / 8));
    return true;
  }();
  (void)kept;
#endif
}

}  // namespace

void read_inputs(std::vector<OpenedInput>& inputs, const InputOptions& options, std::ostream& err,
                 const std::function<Delivery(std::size_t, analysis::ObservedNetwork&&)>& each,
                 const std::function<void(std::size_t)>& finished) {
  // The jobs rule of runs (the SLURM task's CPUs, the hardware threads);
  // the memory is the readers' gate's to share (see in_input_order).
  const unsigned jobs = run::choose_jobs(run::JobsRule{.asked = options.jobs}, 0, 0, 0).jobs;
  if (inputs.size() > 1) keep_memory_for_the_next_file();
  if (jobs <= 1 || inputs.size() <= 1) {
    // On this thread, each network's output as soon as it is read (a
    // table's rows as its replicates come through a pipe).
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      read_input(inputs[k], options, err, [&](analysis::ObservedNetwork&& o) { each(k, std::move(o))(); });
      if (finished) finished(k);
    }
    return;
  }
  std::vector<std::vector<Delivery>> made(inputs.size());
  run::in_input_order(
      inputs.size(), jobs,
      [&](std::size_t k) {
        std::ostringstream notes;
        read_input(inputs[k], options, notes, [&](analysis::ObservedNetwork&& o) {
          if (notes.tellp() > 0) {
            made[k].push_back([&err, text = notes.str()] { err << text << std::flush; });
            notes.str({});
          }
          made[k].push_back(each(k, std::move(o)));
        });
        if (finished) finished(k);
      },
      [&](std::size_t k) {
        for (const Delivery& d : made[k]) d();
        made[k] = {};
      });
}

}  // namespace vandrel::app
