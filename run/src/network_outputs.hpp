#pragma once
// The networks' files of a run: one per replicate, or the csv table of the
// range, behind one face for the pipeline.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "vandrel/files/file_sinks.hpp"
#include "vandrel/files/link_table.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/files/output_names.hpp"
#include "vandrel/run/run_sinks.hpp"
#include "vandrel/run/shard.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel::run {

class NetworkOutputs {
 public:
  // `range_named`: the csv table is named by its range (-n FIRST-LAST).
  NetworkOutputs(std::filesystem::path folder, ReplicateRange range, const OutputNames& names, bool range_named);

  const OutputNames& names() const { return names_; }
  bool is_table() const { return table_.has_value(); }
  // The csv table's file name ("" for files per replicate).
  std::string table_name() const;

  // zstd may take the cores that the jobs leave idle (the bytes do not
  // depend on it). The files of the jobs share them out; the csv table,
  // one stream for the whole run, takes every core the jobs do not.
  void share_cores(unsigned jobs);

  // Whether replicate r's file (or the table) is complete.
  bool complete(std::int32_t r) const;
  // Bytes of the files the run will replace (their room comes back).
  std::uint64_t replaced(const std::function<bool(std::int32_t)>& keep) const;
  // Refuses a name that cannot take a file (throws OutputRefused,
  // FileError): without creating any, or with `reserve` creating the folder
  // and the missing files empty, as the dialogue does before its prompts.
  void check_names(bool reserve = false) const;
  // Creates the folder and checks that it takes new files (throws FileError).
  void make_folder() const;
  // Removes what an interrupted run left of these files under temporary
  // names and empties those not kept (creating the missing ones empty).
  // Call it holding the folder's lock.
  void empty(const std::function<bool(std::int32_t)>& keep) const;

  Sink& sink();
  // Reads a kept replicate for the summary and the pictures.
  KeptFileReader kept_reader(std::int32_t P, std::int32_t A, bool table_kept);

 private:
  void make(unsigned workers);
  std::filesystem::path folder_;
  ReplicateRange range_;
  OutputNames names_;
  bool range_named_;
  std::optional<EdgeListFiles> replicates_;
  std::optional<LinkTable> table_;
  std::optional<KeptTable> kept_table_;
};

}  // namespace vandrel::run
