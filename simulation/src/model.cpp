#include "vandrel/simulation/state.hpp"
