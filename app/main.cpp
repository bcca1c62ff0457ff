#include "cli.hpp"

int main(int argc, char** argv) { return vandrel::app::main_entry(argc, argv); }
