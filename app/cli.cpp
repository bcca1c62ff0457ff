// The command line: the main job's options on the top level, one CLI11
// subcommand per other command, and one way out for every error.

#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "grow.hpp"
#include "vandrel/files/output_file.hpp"

#ifndef VANDREL_VERSION
#define VANDREL_VERSION "unknown"
#endif

namespace vandrel::app {

Runner add_draw(CLI::App& parent);
Runner add_summarize(CLI::App& parent);
Runner add_picture(CLI::App& parent);
Runner add_compare(CLI::App& parent);
Runner add_plan(CLI::App& parent);
Runner add_merge(CLI::App& parent);
Runner add_sweep(CLI::App& parent);

namespace {

// Every subcommand, in the order the help lists them.
struct CommandEntry {
  Runner (*add)(CLI::App&);
};
constexpr CommandEntry kCommands[] = {
    {add_draw},
    {add_summarize},
    {add_picture},
    {add_compare},
    {add_plan},
    {add_merge},
    {add_sweep},
};

int fail(std::ostream& err, const std::string& message, int status) {
  err << "vandrel: " << message << '\n' << std::flush;
  return status;
}

}  // namespace

int main_entry(int argc, char** argv, Console io) {
  CLI::App app{
      "vandrel grows random bipartite networks between P customers and A suppliers with L links, and writes each\n"
      "replicate network as an edge list \"matrix[r].txt\". Without -P/-A/-L it asks for the three numbers.\n\n"
      "Other commands have their own --help: vandrel draw --help, and so on.",
      "vandrel"};
  app.set_version_flag("--version", std::string("vandrel ") + VANDREL_VERSION);
  app.require_subcommand(0, 1);
  const Runner grow = add_grow(app, std::make_shared<GrowOptions>());
  std::vector<std::pair<CLI::App*, Runner>> commands;
  for (const CommandEntry& c : kCommands) {
    Runner run = c.add(app);
    commands.emplace_back(app.get_subcommands({}).back(), std::move(run));
  }
  app.footer(
      "Examples:\n"
      "  printf '100 50 800\\n' | vandrel                       the dialogue, answered from a pipe\n"
      "  vandrel -P 100 -A 50 -L 800 --seed 1 -o run1           a reproducible run of 100 replicates\n"
      "  vandrel -P 100 -A 50 -L 800 --seed 1 -n 51-100 -o run1 only replicates 51..100 of that run\n"
      "  vandrel -P 100 -A 50 -L 800 --seed 1 -o run1 --resume  finish an interrupted run");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    io.out << app.help();
    return kOk;
  } catch (const CLI::CallForVersion&) {
    io.out << "vandrel " << VANDREL_VERSION << '\n';
    return kOk;
  } catch (const CLI::ParseError& e) {
    std::string where;
    for (const auto& [sub, run] : commands) {
      if (sub->parsed()) where = " (see vandrel " + sub->get_name() + " --help)";
    }
    std::string message = e.what() + (where.empty() ? std::string(" (see vandrel --help)") : where);
    if (message.find("not expected: -") != std::string::npos) {
      message += "\n(an argument that begins with a minus sign, such as -inf, goes after --: "
                 "vandrel draw exponential -- -inf)";
    }
    return fail(io.err, message, kUsage);
  }

  try {
    int status = kOk;
    bool ran = false;
    for (const auto& [sub, run] : commands) {
      if (sub->parsed()) {
        status = run(io);
        ran = true;
      }
    }
    if (!ran) status = grow(io);
    // Output lost on a full device or a closed pipe is a failure, not exit 0.
    flush_checked(io.out, "standard output");
    return status;
  } catch (const FileError& e) {
    return fail(io.err, e.what(), kFailure);
  } catch (const UsageError& e) {
    return fail(io.err, e.what(), kUsage);
  } catch (const RunError& e) {
    return fail(io.err, e.what(), kFailure);
  }
}

int main_entry(int argc, char** argv) {
  Console io{std::cin, std::cout, std::cerr};
  return main_entry(argc, argv, io);
}

}  // namespace vandrel::app
