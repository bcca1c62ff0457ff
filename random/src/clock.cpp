/*
 * Reads the system's calendar time in whole seconds.
 */
#include "vandrel/random/clock.hpp"

#include <ctime>

namespace vandrel {

// If std::time fails, its -1 is returned unchanged.
std::int64_t wall_clock_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace vandrel
