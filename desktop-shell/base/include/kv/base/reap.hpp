#pragma once
#include <sys/types.h>

namespace kv::base {

// Lets the child `pid` run on alone: a detached thread collects its exit so
// that it never lingers as a zombie. When no thread can be started the child
// still runs and is collected when this process exits.
void reap_in_background(pid_t pid);

}  // namespace kv::base
