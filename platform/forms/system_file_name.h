#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace hollisk::forms {

// A file's name as the system spells it: bytes, which need not be valid text
// in any encoding. A name comes in as this where it enters the program (the
// command line's bytes, a URL's path, the dialog's choice) and goes to the
// system unchanged; it becomes text only to be shown, where what is not
// valid text reads as replacement characters.
class SystemFileName {
public:
    SystemFileName() = default;
    explicit SystemFileName(QByteArray bytes) : bytes_(std::move(bytes)) { }

    // A name the user chose or typed as text, in the system's encoding.
    static SystemFileName FromText(const QString& text);
    // What a file: URL's path stands for, byte by byte: "%FF" is the byte
    // 0xFF, and "%00" a NUL, which Fault() then refuses.
    static SystemFileName FromUrl(const QUrl& url);

    const QByteArray& Bytes() const { return bytes_; }
    bool IsEmpty() const { return bytes_.isEmpty(); }
    // For showing only.
    QString Text() const;
    // The name in quotes without its folder, as messages name a file; a long
    // one loses its middle.
    QString Quoted() const;

    // Made absolute from the working folder, without ".", ".." or doubled
    // slashes, as the dialog hands names over.
    SystemFileName Absolute() const;
    // The file: URL of an absolute name, every byte outside plain ASCII escaped.
    QUrl Url() const;

    // Why no file can have this name, for the error report: a NUL in it, or
    // more bytes than the system takes in a path. Nothing for a valid name.
    std::optional<QString> Fault() const;

    friend bool operator==(const SystemFileName&, const SystemFileName&) = default;

private:
    QByteArray bytes_;
};

// Whether a URL names a file on this machine: a file: URL with no host or
// "localhost" (Qt's own test takes any host, and reads it as a path).
bool IsFileOnThisMachine(const QUrl& url);

} // namespace hollisk::forms
