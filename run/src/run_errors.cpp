/*
 * Turns the exception being handled into the UsageError or RunError a run reports.
 */
#include "vandrel/run/run_errors.hpp"

#include <new>

#include "vandrel/run/errors.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel::run {

void rethrow_run_failure(const std::string& out_of_memory) {
  try {
    // Needs an exception in flight, so call this only from a catch block; types not listed pass
    // through unchanged.
    throw;
  } catch (const OutputRefused& e) {  // before FileError, which it is a kind of
    throw UsageError(e.what());
  } catch (const FileError& e) {
    throw RunError(e.what());
  } catch (const RunRefused& e) {
    throw UsageError(std::string(e.what()) + "; use --libc gnu for this size");
  } catch (const std::bad_alloc&) {
    throw RunError(out_of_memory);
  }
}

}  // namespace vandrel::run
