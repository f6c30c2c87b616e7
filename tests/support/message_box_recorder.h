#pragma once

#include "platform/forms/application.h"

#include <QString>

#include <functional>
#include <vector>

namespace hollisk::testing {

// Takes every message box the application shows, instead of showing it, for
// as long as it lives.
class MessageBoxRecorder {
public:
    struct Box {
        QString caption;
        QString text;
    };

    // onBox runs as each box is shown, while the failure is being reported.
    explicit MessageBoxRecorder(std::function<void()> onBox = {}) : onBox_(std::move(onBox))
    {
        forms::Application->SetMessageBoxHandler([this](const QString& caption, const QString& text) {
            boxes.push_back({caption, text});
            if (onBox_)
                onBox_();
        });
    }
    ~MessageBoxRecorder() { forms::Application->SetMessageBoxHandler({}); }

    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<Box> boxes;

private:
    std::function<void()> onBox_;
};

} // namespace hollisk::testing
