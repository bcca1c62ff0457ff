#pragma once
// The one translation of a run's failures into the command line's two kinds
// of error, shared by every command that runs the engine.

#include <string>

namespace vandrel::run {

// Called inside a catch block: rethrows the exception being handled as a
// UsageError (an output refused before anything was written, a replicate
// the Windows generator cannot assemble) or a RunError (a file that cannot
// be written; memory that runs out, reported as `out_of_memory`). Anything
// else is rethrown as it is.
[[noreturn]] void rethrow_run_failure(const std::string& out_of_memory);

}  // namespace vandrel::run
