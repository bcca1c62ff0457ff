#pragma once
// The one pipeline: a request (request.hpp) becomes a run.
//
//   checks (sizes, outputs, the earlier attempt, jobs, disk room, memory)
//     -> the output folder and its lock
//     -> every output opened (manifest, summary, pictures), then the stale
//        temporaries removed and the files not kept emptied
//     -> the engine, its replicates committed in order to every sink
//     -> synced to stable storage, or stopped after a replicate on request
//
// The command line, compare's kept replicates, shards, sweep points and
// plans are all requests; none has a loop, a resume rule or a signal
// handling of its own.

#include <span>

#include "vandrel/run/errors.hpp"
#include "vandrel/run/request.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel::run {

// Refuses, before anything is touched, a request whose outputs cannot be
// written: a name that is a folder, device, FIFO or socket, an output that
// names a network file of the run or another output, a picture folder
// that is a file. run() does this first, creating nothing; a face that
// asks for something before the run (the dialogue's sizes) calls it before
// asking, with `reserve`: the folder and the missing network files are
// then created empty, as the dialogue promises. Throws UsageError or
// RunError.
void check_outputs(const RunRequest& request, bool reserve = false);

// Makes the request. `sinks` are more consumers of the replicates (the
// null statistics of compare, say), committed after the run's own outputs.
// compare's kept null replicates are the request with `folder` the --keep
// folder, seeded(T), range 1..N, transcript false, jobs.light true and
// networks_word "null replicates", its null statistics in `sinks`; without
// --keep the same request with no folder.
// Returns the exit status: 0, or 128 + the signal when a stop was
// requested (see stop.hpp), after a message on `io.err` naming the last
// complete replicate and the command that goes on. Throws UsageError (the
// request was refused before anything was written) or RunError.
int run(const RunRequest& request, Console& io, std::span<Sink* const> sinks = {});

}  // namespace vandrel::run
