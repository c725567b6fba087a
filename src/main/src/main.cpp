/*
 * Hands the command line to shell_main, which never returns.
 */
#include <kv/shell/shell.hpp>

int main(int argc, char** argv) { kv::shell::shell_main(argc, argv); }
