#pragma once

#include <string>

namespace hollisk::bench {

// "15 cores (nproc), AMD EPYC, 23.5 GiB RAM, Debian 12.11": what the
// figures were measured on.
std::string MachineDescription();

} // namespace hollisk::bench
