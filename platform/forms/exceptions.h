#pragma once

#include <QString>

#include <exception>
#include <string>

namespace hollisk::forms {

// Base of every failure the components raise. The message is what the error
// report shows; ClassName() names the kind for the start-up failure box.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) { }

    const QString& Message() const noexcept { return message_; }
    virtual const char* ClassName() const noexcept { return "Exception"; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The silent failure: the error report drops it without a message.
class EAbort : public Exception {
public:
    EAbort() : Exception(QString()) { }
    const char* ClassName() const noexcept override { return "EAbort"; }
};

// A failure of the media player or of the sound service behind it.
class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EMCIDeviceError"; }
};

// A property set to a value the control cannot take.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidOperation"; }
};

} // namespace hollisk::forms
