#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace hollisk::testing {

// A settings folder of a test's own, so that each test starts as on a first
// start: XDG_CONFIG_HOME names a new, empty folder while this lives, and
// what it named before afterwards. As a fixture's member it covers SetUp
// and TearDown.
class ConfigurationFolder {
public:
    ConfigurationFolder() : before_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
    }
    ~ConfigurationFolder() { qputenv("XDG_CONFIG_HOME", before_); }
    ConfigurationFolder(const ConfigurationFolder&) = delete;
    ConfigurationFolder& operator=(const ConfigurationFolder&) = delete;

    bool IsValid() const { return folder_.isValid(); }
    QString Path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    const QByteArray before_;
};

} // namespace hollisk::testing
