#include "bench/machine_description.h"

#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hollisk::bench {

namespace {

// The text after "key:" on the first line of `file` that starts with key.
std::string field(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0)
            continue;
        const auto colon = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return "unknown";
}

std::string firstLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line.empty() ? "unknown" : line;
}

} // namespace

std::string MachineDescription()
{
    // As nproc counts: the cores this process may run on.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    const double memoryGiB = std::strtod(field("/proc/meminfo", "MemTotal").c_str(), nullptr) / (1024.0 * 1024.0);
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << cores << " cores (nproc), " << field("/proc/cpuinfo", "model name") << ", " << memoryGiB
         << " GiB RAM, Debian " << firstLine("/etc/debian_version");
    return text.str();
}

} // namespace hollisk::bench
