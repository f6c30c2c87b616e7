#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QMetaProperty>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace hollisk::app::mpris {

// org.freedesktop.DBus.Properties for the other adaptors of the object it is
// made on, over their Q_PROPERTYs. Qt's own answer to Set converts a value
// of another type where it can (true or 1 for a double) and answers
// InternalError where it cannot; this one refuses a value whose D-Bus type
// is not the property's with InvalidArgs and leaves the property as it was.
// Qt calls an adaptor for an interface before its own Properties handling,
// and still lists the interface once in the introspection data.
class PropertiesAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    // Qt adds this interface to the introspection data itself.
    Q_CLASSINFO("D-Bus Introspection", "")

public:
    PropertiesAdaptor(QObject* exported, QDBusConnection connection);

public Q_SLOTS:
    QDBusVariant Get(const QString& Interface, const QString& Property, const QDBusMessage& call);
    // An empty interface name stands for every interface, as Qt has it.
    QVariantMap GetAll(const QString& Interface, const QDBusMessage& call);
    void Set(const QString& Interface, const QString& Property, const QDBusVariant& Value, const QDBusMessage& call);

private:
    struct Found {
        QObject* adaptor;
        QMetaProperty property;
    };
    // The adaptor serving `interface`, or with an empty name the first one
    // that has `property`; the error already answered when there is none.
    std::optional<Found> find(const QString& interface, const QString& property, const QDBusMessage& call) const;
    // The adaptor serving `interface`; nullptr, with the error answered,
    // when none does.
    QDBusAbstractAdaptor* adaptorFor(const QString& interface, const QDBusMessage& call) const;
    // The object's other adaptors, whose properties this one serves.
    QList<QDBusAbstractAdaptor*> served() const;
    void refuse(const QDBusMessage& call, QDBusError::ErrorType error, const QString& why) const;

    QDBusConnection connection_;
};

} // namespace hollisk::app::mpris
