#include "bench/compare_options.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace hollisk::bench {

namespace {

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr,
                 "%s\nusage: compare_bench [--runs N] [--window SECONDS] [--join-plays N] [--mpv PATH]\n"
                 "                     [--work-dir DIR] [--hollisk PATH] [--chain-script PATH]\n",
                 problem);
    std::exit(2);
}

void fromEnvironment(CompareOptions& options)
{
    if (const char* runs = std::getenv("HOLLISK_BENCH_RUNS"))
        options.runs = std::atoi(runs);
    if (const char* window = std::getenv("HOLLISK_BENCH_WINDOW"))
        options.windowSeconds = std::atof(window);
}

// The probes are built beside this program, and CMake names the rest.
void defaultPaths(CompareOptions& options, const char* argv0)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    options.probeDir = error ? std::filesystem::path(argv0).parent_path().string() : self.parent_path().string();
    options.hollisk = HOLLISK_EXECUTABLE;
    options.chainScript = HOLLISK_MPV_CHAIN_SCRIPT;
}

} // namespace

CompareOptions ParseCompareOptions(int argc, char** argv)
{
    CompareOptions options;
    defaultPaths(options, argv[0]);
    fromEnvironment(options);
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            usage(("no value for " + name).c_str());
        const char* value = argv[i + 1];
        if (name == "--runs")
            options.runs = std::atoi(value);
        else if (name == "--window")
            options.windowSeconds = std::atof(value);
        else if (name == "--join-plays")
            options.joinPlays = std::atoi(value);
        else if (name == "--mpv")
            options.mpv = value;
        else if (name == "--work-dir")
            options.workDir = value;
        else if (name == "--hollisk")
            options.hollisk = value;
        else if (name == "--chain-script")
            options.chainScript = value;
        else
            usage(("unknown option " + name).c_str());
    }
    if (options.runs < 1 || options.windowSeconds <= 0 || options.joinPlays < 2)
        usage("--runs must be at least 1, --window above 0 and --join-plays at least 2");
    return options;
}

} // namespace hollisk::bench
