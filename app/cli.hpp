#pragma once

#include "commands.hpp"

namespace vandrel::app {

// Parses the command line and runs what it asks for; returns the exit status.
int main_entry(int argc, char** argv, Console io);
int main_entry(int argc, char** argv);

}  // namespace vandrel::app
