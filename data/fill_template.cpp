// Fills in the desktop entry and the AppStream metainfo from the program's
// own identity and its table of recording formats, so that what the desktop
// offers to open is what the program opens.
//
//     fill_template TEMPLATE OUTPUT

#include "app/desktop_identity.h"
#include "platform/audio/recording_formats.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Ends every type with a semicolon, the last one too: a/b and c/d give "a/b;c/d;", and no types
// give an empty string.
std::string desktopList(const std::vector<std::string_view>& types)
{
    std::string list;
    for (std::string_view type : types)
        list.append(type).append(";");
    return list;
}

std::string metainfoList(const std::vector<std::string_view>& types)
{
    std::string list;
    for (std::string_view type : types) {
        // The line break goes between elements only, so the list ends without one.
        if (!list.empty())
            list.append("\n");
        list.append("    <mediatype>").append(type).append("</mediatype>");
    }
    return list;
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value)
{
    // The search resumes behind the inserted value, so a value that contains its own placeholder
    // is not expanded again and the loop ends.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: fill_template TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "fill_template: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = std::move(read).str();

    const auto types = hollisk::audio::recordingMimeTypes();
    const std::pair<std::string_view, std::string> values[] = {
        {"@APPLICATION_ID@", hollisk::app::ApplicationId},
        {"@PRODUCT_NAME@", hollisk::app::ProductName},
        {"@DESKTOP_MIME_TYPES@", desktopList(types)},
        {"@METAINFO_MIME_TYPES@", metainfoList(types)},
    };
    for (const auto& [placeholder, value] : values)
        replaceAll(text, placeholder, value);
    // Any @ left over fails the run, even one in plain text or brought in by a value. This comes
    // before the output is opened, so a failure here leaves an existing output file as it was.
    if (text.find('@') != std::string::npos) {
        std::cerr << "fill_template: " << argv[1] << " has a placeholder this tool does not know\n";
        return 1;
    }

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing makes a failed write show here rather than go unnoticed in the destructor; a failed
    // open is caught here too, as the stream stays in its failed state.
    if (!out.flush()) {
        std::cerr << "fill_template: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
