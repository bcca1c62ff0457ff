#pragma once
// Work on many inputs at once with the results in input order: the
// commands that read many network files (summarize, picture) read and
// measure them on several threads and write what each gave in the order
// the files were named, so that their output does not depend on the jobs.

#include <cstddef>
#include <functional>

namespace vandrel::run {

// Runs work(k) for every input k in 0..count-1 on up to `jobs` threads,
// and deliver(k) on the calling thread in the order of k, each as soon as
// work(k) and the deliveries before it are done. At most twice as many
// inputs as threads are between work and delivery, and each worker holds
// a share of the readers' memory room (analysis::SharedRoom) while it
// works, so that memory stays bounded by the jobs and by the room.
//
// When work(k) throws, deliver(k) still comes (for what it made before
// the error), then the exception is rethrown here: inputs after k not yet
// begun are not started, and those at work are finished and dropped. An exception from
// deliver stops the same way. With one job, or one input, everything runs
// on the calling thread, one input after another.
void in_input_order(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& deliver);

}  // namespace vandrel::run
