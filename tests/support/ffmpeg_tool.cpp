/*
 * Runs ffmpeg as a child process and waits for its exit status; the other functions build argument
 * lists that can be joined and passed to it.
 */
#include "tests/support/ffmpeg_tool.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace hollisk::testing {

bool RunFfmpeg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn;
    // the closing null ends the list.
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // A child ended by a signal counts as a failure, as does a non-zero exit status.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> ToneInput(int rate, int channels, double seconds)
{
    std::string expression = "0.4*sin(2*PI*330*t)+0.05*(random(0)-0.5)";
    // "|" separates the channels' expressions. Each channel has its own pitch: 330 Hz first, then
    // 550 and 660.
    for (int channel = 1; channel < channels; ++channel) {
        expression += "|0.3*sin(2*PI*" + std::to_string(440 + 110 * channel) + "*t)+0.05*(random(1)-0.5)";
    }
    return {"-f", "lavfi", "-i",
            "aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
}

std::vector<std::string> VideoInput(double seconds)
{
    return {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=" + std::to_string(seconds)};
}

std::vector<std::string> operator+(std::vector<std::string> left, const std::vector<std::string>& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

} // namespace hollisk::testing
