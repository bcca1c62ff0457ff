#include "vandrel/random/rng.hpp"
