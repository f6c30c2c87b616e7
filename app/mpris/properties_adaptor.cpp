/*
 * Serves the properties of the other adaptors on the same exported object, checking the type of a
 * written value strictly. Get and Set look up an adaptor and a property through find, while GetAll
 * goes through adaptorFor or takes the adaptors together when no interface is named. The lookups
 * run on Qt's meta-objects, so a property declared in an adaptor is served without any change
 * here. Whichever step fails sends the error reply itself, and its callers then just return.
 */
#include "app/mpris/properties_adaptor.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include <utility>

namespace hollisk::app::mpris {

namespace {

// Reads the interface name that an adaptor declares with Q_CLASSINFO; one that declares none gives
// an empty string.
QString InterfaceOf(const QObject& adaptor)
{
    const QMetaObject* meta = adaptor.metaObject();
    const int index = meta->indexOfClassInfo("D-Bus Interface");
    return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
}

// The D-Bus type of a property, or nullptr for one D-Bus cannot carry.
const char* SignatureOf(const QMetaProperty& property) { return QDBusMetaType::typeToSignature(property.metaType()); }

// The D-Bus type a value came in: Qt hands over basic types as themselves
// and the others still marshalled.
QString SignatureOf(const QVariant& value)
{
    // A marshalled value has QDBusArgument as its Qt type, which says nothing of its content, so
    // the signature is read from the argument itself.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(value).currentSignature();
    return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

// Each readable property an adaptor declares (QObject's own are not
// served), of a type D-Bus carries.
QList<QMetaProperty> ServedProperties(const QObject& adaptor)
{
    QList<QMetaProperty> served;
    const QMetaObject* meta = adaptor.metaObject();
    // propertyCount includes inherited properties, and those come first, so starting at the base
    // class's count skips objectName and begins with the adaptor's own.
    for (int i = QDBusAbstractAdaptor::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.isReadable() && SignatureOf(property) != nullptr)
            served.append(property);
    }
    return served;
}

// Looks among the served properties only, so one that cannot be read or carried by D-Bus counts as
// not found, for writing too.
std::optional<QMetaProperty> ServedProperty(const QObject& adaptor, const QString& name)
{
    for (const QMetaProperty& property : ServedProperties(adaptor)) {
        if (name == QLatin1String(property.name()))
            return property;
    }
    return std::nullopt;
}

} // namespace

PropertiesAdaptor::PropertiesAdaptor(QObject* exported, QDBusConnection connection)
    : QDBusAbstractAdaptor(exported), connection_(std::move(connection))
{
}

QDBusVariant PropertiesAdaptor::Get(const QString& Interface, const QString& Property, const QDBusMessage& call)
{
    const std::optional<Found> found = find(Interface, Property, call);
    // find has already sent the error as a delayed reply, so the empty value returned here does
    // not go out.
    if (!found)
        return {};
    return QDBusVariant(found->property.read(found->adaptor));
}

QVariantMap PropertiesAdaptor::GetAll(const QString& Interface, const QDBusMessage& call)
{
    // An empty interface name stands for the whole object: the adaptors' properties are merged
    // into one map, and where two share a name, the later adaptor's value replaces the earlier
    // one.
    QList<QDBusAbstractAdaptor*> adaptors = served();
    if (!Interface.isEmpty()) {
        QDBusAbstractAdaptor* adaptor = adaptorFor(Interface, call);
        if (adaptor == nullptr)
            return {};
        adaptors = {adaptor};
    }
    QVariantMap all;
    for (QDBusAbstractAdaptor* adaptor : adaptors) {
        for (const QMetaProperty& property : ServedProperties(*adaptor)) {
            const QVariant value = property.read(adaptor);
            // An invalid QVariant has no D-Bus form, so that property is left out and the rest of
            // the reply still goes through.
            if (value.isValid())
                all.insert(QLatin1String(property.name()), value);
        }
    }
    return all;
}

// Checks in turn that the property exists, can be written and has the type of the given value, and
// only then writes. The type check is needed because QMetaProperty::write converts where it can:
// for a property of type double ("d"), the string "0.8" ("s") would be turned into a number
// instead of being refused.
void PropertiesAdaptor::Set(const QString& Interface, const QString& Property, const QDBusVariant& Value,
                            const QDBusMessage& call)
{
    const std::optional<Found> found = find(Interface, Property, call);
    if (!found)
        return;
    const QString name = InterfaceOf(*found->adaptor) + QLatin1Char('.') + Property;
    if (!found->property.isWritable()) {
        refuse(call, QDBusError::PropertyReadOnly, QStringLiteral("Property %1 is read-only").arg(name));
        return;
    }
    // Not null here, since ServedProperties leaves out properties without a D-Bus type.
    const QString wanted = QString::fromLatin1(SignatureOf(found->property));
    QVariant value = Value.variant();
    if (wanted == QLatin1String("v")) {
        // A property that takes any value takes it as it came.
        value = QVariant::fromValue(QDBusVariant(value));
    } else if (const QString given = SignatureOf(value); given != wanted) {
        refuse(call, QDBusError::InvalidArgs,
               QStringLiteral("Property %1 takes a value of D-Bus type %2, not %3").arg(name, wanted, given));
        return;
    } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        // The signatures already match, but the value is still marshalled. An empty value of the
        // property's own type is made first, and demarshall fills it in place.
        QVariant typed(found->property.metaType());
        if (!QDBusMetaType::demarshall(qvariant_cast<QDBusArgument>(value), typed.metaType(), typed.data())) {
            refuse(call, QDBusError::InvalidArgs, QStringLiteral("The value for property %1 does not read").arg(name));
            return;
        }
        value = std::move(typed);
    }
    if (!found->property.write(found->adaptor, value))
        refuse(call, QDBusError::InternalError, QStringLiteral("Property %1 was not written").arg(name));
}

// Returns the adaptor together with the property, because a QMetaProperty belongs to a class and
// needs an object to read or write. On failure the caller of the bus has already been answered, so
// a second reply must not be sent.
std::optional<PropertiesAdaptor::Found> PropertiesAdaptor::find(const QString& interface, const QString& property,
                                                                const QDBusMessage& call) const
{
    if (interface.isEmpty()) {
        // Without an interface name, the first adaptor that has the property is taken.
        for (QDBusAbstractAdaptor* adaptor : served()) {
            if (const std::optional<QMetaProperty> match = ServedProperty(*adaptor, property))
                return Found{adaptor, *match};
        }
        refuse(call, QDBusError::UnknownProperty,
               QStringLiteral("Property %1 was not found in object %2").arg(property, call.path()));
        return std::nullopt;
    }
    QDBusAbstractAdaptor* adaptor = adaptorFor(interface, call);
    if (adaptor == nullptr)
        return std::nullopt;
    if (const std::optional<QMetaProperty> match = ServedProperty(*adaptor, property))
        return Found{adaptor, *match};
    refuse(call, QDBusError::UnknownProperty,
           QStringLiteral("Property %1.%2 was not found in object %3").arg(interface, property, call.path()));
    return std::nullopt;
}

// Returns nullptr after sending UnknownInterface, so a caller must stop there without replying
// again.
QDBusAbstractAdaptor* PropertiesAdaptor::adaptorFor(const QString& interface, const QDBusMessage& call) const
{
    for (QDBusAbstractAdaptor* adaptor : served()) {
        if (InterfaceOf(*adaptor) == interface)
            return adaptor;
    }
    refuse(call, QDBusError::UnknownInterface,
           QStringLiteral("Interface %1 was not found in object %2").arg(interface, call.path()));
    return nullptr;
}

QList<QDBusAbstractAdaptor*> PropertiesAdaptor::served() const
{
    // Adaptors are direct children of the object they export. The list is made anew on each call,
    // so an adaptor added later is served as well.
    QList<QDBusAbstractAdaptor*> adaptors = parent()->findChildren<QDBusAbstractAdaptor*>(Qt::FindDirectChildrenOnly);
    // Leaves this adaptor out, so a request that names its own interface is answered with
    // UnknownInterface.
    adaptors.removeIf([this](const QDBusAbstractAdaptor* adaptor) { return adaptor == this; });
    return adaptors;
}

void PropertiesAdaptor::refuse(const QDBusMessage& call, QDBusError::ErrorType error, const QString& why) const
{
    // Marks the call as answered by hand; otherwise QtDBus would also send the slot's return
    // value, and the caller would get two replies.
    call.setDelayedReply(true);
    connection_.send(call.createErrorReply(error, why));
}

} // namespace hollisk::app::mpris
