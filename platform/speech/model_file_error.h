#pragma once

#include <stdexcept>

namespace hollisk::speech {

// A model's files cannot be used: missing, unreadable, damaged, or not the
// model they claim to be. The text is one sentence for the user that names
// the file and what is wrong with it.
class ModelFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace hollisk::speech
