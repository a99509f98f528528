/*
 * Keeps the process-wide table from service type to dialog kind and factory. Registration fills
 * it, and lookups return copies, so a later change to the table does not affect a factory already
 * fetched.
 */
#include "publishing/dialogs/PublishingServiceDialogs.h"

#include <QHash>

namespace {

struct Entry
{
    QString kind;
    PublishingServiceDialogs::Factory factory;
};

// Built on first use, so registering does not depend on the order of static initialisation.
QHash<quint64, Entry> &registry()
{
    static QHash<quint64, Entry> entries;
    return entries;
}

} // namespace

void PublishingServiceDialogs::registerDialog(quint64 type, const QString &kind, Factory factory)
{
    if (!factory) {
        registry().remove(type);
        return;
    }
    registry().insert(type, Entry{kind, std::move(factory)});
}

bool PublishingServiceDialogs::hasDialog(quint64 type)
{
    return registry().contains(type);
}

QString PublishingServiceDialogs::kindOfType(quint64 type)
{
    return registry().value(type).kind;
}

// An unregistered type yields an empty factory, which must not be called.
PublishingServiceDialogs::Factory PublishingServiceDialogs::factoryOfType(quint64 type)
{
    return registry().value(type).factory;
}

void PublishingServiceDialogs::clear()
{
    registry().clear();
}
