// The command line: the main job's options on the top level, one CLI11
// subcommand per other command, and one way out for every error.

#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "grow.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/platform/platform.hpp"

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

// Edit distance (insertions, deletions, substitutions), for the nearest
// real name to a mistyped one.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The names without their dashes: "--seed" and "-seed" are one name mistyped.
std::string_view bare(std::string_view name) {
  while (name.starts_with('-')) name.remove_prefix(1);
  return name;
}

// The real names nearest to `word`: one that differs only in case or in
// its dashes, else those within a third of its length (at least 1) of it,
// when there are at most two. One-letter names (-P, -n) are one edit from
// one another, so they are only offered for a difference of case.
std::vector<std::string> nearest(std::string_view word, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (lower(bare(n)) == lower(bare(word))) return {n};
  }
  const std::string_view w = bare(word);
  const std::size_t limit = std::max<std::size_t>(1, w.size() / 3);
  std::size_t best = limit + 1;
  std::vector<std::string> found;
  for (const auto& n : names) {
    if (bare(n).size() <= 1 || w.size() <= 2) continue;
    const std::size_t d = distance(w, bare(n));
    if (d < best) {
      best = d;
      found = {n};
    } else if (d == best) {
      found.push_back(n);
    }
  }
  // A name cut short (--mani for --manifest) is no typo by distance.
  if (found.empty() && w.size() >= 3) {
    for (const auto& n : names) {
      if (bare(n).starts_with(w)) found.push_back(n);
    }
  }
  if (found.size() > 2) found.clear();
  return found;
}

std::string offer(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  return " (did you mean " + names.front() + (names.size() > 1 ? " or " + names.back() : std::string()) + "?)";
}

// A word that reads as a number: -5, -1e3, -inf, -nan.
bool is_number(const std::string& word) {
  if (word.empty()) return false;
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return end == word.c_str() + word.size();
}

// What CLI11 could not place, said once for every command: each unknown
// option with the nearest real one, each stray argument, and the way to
// pass a number with a minus sign. `options_only`: "" unless some word is
// an unknown option.
std::string unexpected(const CLI::App& app, const CLI::App& scope, bool top, bool options_only) {
  std::vector<std::string> options;
  for (const CLI::Option* o : scope.get_options()) {
    for (const auto& n : o->get_lnames()) options.push_back("--" + n);
    for (const auto& n : o->get_snames()) options.push_back("-" + n);
  }
  std::vector<std::string> commands;
  for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
  std::vector<std::string> said;
  bool value_of_unknown = false;  // the word after --replicate is its value: it says nothing more
  bool minus_number = false;
  for (const std::string& word : app.remaining(true)) {
    const bool dash = word.size() > 1 && word[0] == '-';
    if (dash && !is_number(word)) {
      const std::string name = word.substr(0, word.find('='));
      said.push_back("unknown option " + name + offer(nearest(name, options)));
      value_of_unknown = name.size() == word.size();
      continue;
    }
    if (std::exchange(value_of_unknown, false) && !dash) continue;
    minus_number = minus_number || dash;
    // A mistyped command: what follows it is its arguments.
    const auto command = top && !dash ? nearest(word, commands) : std::vector<std::string>{};
    if (!command.empty()) {
      said.push_back("unknown command \"" + word + "\"" + offer(command));
      break;
    }
    said.push_back("unexpected argument \"" + word + "\"");
  }
  const bool unknown_option = std::any_of(said.begin(), said.end(),
                                          [](const std::string& s) { return s.starts_with("unknown option "); });
  if (options_only && !unknown_option) return "";
  std::string message;
  for (const auto& s : said) message += (message.empty() ? "" : "; ") + s;
  if (minus_number) {
    message += " (an argument that begins with a minus sign, such as -inf, goes after --: "
               "vandrel draw exponential -- -inf)";
  }
  return message;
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
  const auto grow_options = std::make_shared<GrowOptions>();
  grow_options->command.assign(argv, argv + argc);
  const Runner grow = add_grow(app, grow_options);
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

  // Help and version, like every output, fail when standard output is
  // gone (a closed pipe, a full device).
  const auto written = [&io](const std::string& text) {
    io.out << text;
    try {
      flush_checked(io.out, "standard output");
    } catch (const FileError& e) {
      return fail(io.err, e.what(), kFailure);
    }
    return kOk;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return written(app.help());
  } catch (const CLI::CallForVersion&) {
    return written(std::string("vandrel ") + VANDREL_VERSION + '\n');
  } catch (const CLI::ParseError& e) {
    std::string where;
    const CLI::App* scope = &app;
    for (const auto& [sub, run] : commands) {
      if (sub->parsed()) {
        where = " (see vandrel " + sub->get_name() + " --help)";
        scope = sub;
      }
    }
    std::string message = e.what();
    // A required option reported missing is often one mistyped (--shard
    // for --shards): the unknown names come first then, too.
    const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
    if (extras || dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
      const std::string said = unexpected(app, *scope, scope == &app, !extras);
      if (!said.empty()) message = said;
    }
    return fail(io.err, message + (where.empty() ? std::string(" (see vandrel --help)") : where), kUsage);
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
  } catch (const std::bad_alloc& e) {
    // A reader's memory refusal names the file; any other is the same fault.
    const std::string what = e.what();
    return fail(io.err, what == std::bad_alloc().what() ? "not enough memory" : what, kFailure);
  }
}

int main_entry(int argc, char** argv) {
  // A write to a closed pipe (vandrel ... | head -1) fails with EPIPE and
  // ends the command with a message and every temporary removed, rather
  // than killing the process part-way.
  platform::ignore_broken_pipe();
  Console io{std::cin, std::cout, std::cerr};
  return main_entry(argc, argv, io);
}

}  // namespace vandrel::app
