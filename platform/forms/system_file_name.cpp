#include "platform/forms/system_file_name.h"

#include "platform/audio/readers/quoted_file_name.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <filesystem>
#include <system_error>

namespace hollisk::forms {

SystemFileName SystemFileName::FromText(const QString& text) { return SystemFileName(QFile::encodeName(text)); }

SystemFileName SystemFileName::FromUrl(const QUrl& url)
{
    return SystemFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString SystemFileName::Text() const { return QFile::decodeName(bytes_); }

QString SystemFileName::Quoted() const
{
    QByteArray shown = bytes_;
    shown.replace('\0', "\xEF\xBF\xBD"); // U+FFFD, as no text can hold a NUL
    return QString::fromStdString(audio::quotedFileName(shown.toStdString()));
}

SystemFileName SystemFileName::Absolute() const
{
    QByteArray path = bytes_;
    if (!path.startsWith('/')) {
        // The working folder's own bytes: Qt's text of it loses those that are not text.
        std::error_code failed;
        const std::filesystem::path folder = std::filesystem::current_path(failed);
        path =
            (failed ? QFile::encodeName(QDir::currentPath()) : QByteArray::fromStdString(folder.native())) + '/' + path;
    }
    // Latin-1 gives each byte a character of its own and back, so the bytes
    // that are not text come through the cleaning unchanged.
    return SystemFileName(QDir::cleanPath(QString::fromLatin1(path)).toLatin1());
}

QUrl SystemFileName::Url() const { return QUrl::fromEncoded("file://" + bytes_.toPercentEncoding("/")); }

std::optional<QString> SystemFileName::Fault() const
{
    // PATH_MAX counts the NUL that ends a path.
    constexpr qsizetype LongestPath = PATH_MAX - 1;
    if (bytes_.size() > LongestPath)
        return QStringLiteral("%1 is not a valid file name: it is %2 bytes long, and this system takes at most %3")
            .arg(Quoted())
            .arg(bytes_.size())
            .arg(LongestPath);
    if (bytes_.contains('\0'))
        return QStringLiteral("%1 is not a valid file name: it holds a NUL character").arg(Quoted());
    return std::nullopt;
}

bool IsFileOnThisMachine(const QUrl& url)
{
    return url.isLocalFile() && (url.host().isEmpty() || url.host().compare(u"localhost", Qt::CaseInsensitive) == 0);
}

} // namespace hollisk::forms
