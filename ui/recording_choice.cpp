#include "ui/recording_choice.h"

#include "platform/audio/recording_formats.h"

#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include <span>
#include <string_view>
#include <sys/stat.h>

namespace hollisk::ui {

using forms::SystemFileName;

namespace {

QString joinedPatterns(std::span<const std::string_view> patterns)
{
    QStringList joined;
    for (std::string_view pattern : patterns)
        joined << QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    return joined.join(QLatin1Char(';'));
}

} // namespace

QString LoadDialogFilter()
{
    QStringList parts;
    const std::span<const audio::RecordingFormat> formats = audio::recordingFormats();
    for (const audio::RecordingFormat& format : formats) {
        parts << QString::fromUtf8(format.name.data(), static_cast<qsizetype>(format.name.size()))
              << joinedPatterns(format.patterns);
        if (&format == &formats.front())
            parts << QStringLiteral("All Recordings") << joinedPatterns(audio::recordingPatterns());
    }
    parts << QStringLiteral("All Files") << QStringLiteral("*");
    return parts.join(QLatin1Char('|'));
}

SystemFileName DraggedRecording(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !forms::IsFileOnThisMachine(urls.front()))
        return {};
    const SystemFileName path = SystemFileName::FromUrl(urls.front());
    // Looked at by its bytes, so that a folder whose name is not text is a
    // folder too; a name no file can have is left for the reader to refuse.
    struct stat facts { };
    if (path.IsEmpty() || (!path.Fault() && ::stat(path.Bytes().constData(), &facts) == 0 && S_ISDIR(facts.st_mode)))
        return {};
    return path;
}
} // namespace hollisk::ui
