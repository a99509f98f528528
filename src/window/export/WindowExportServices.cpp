/*
 * Holds the process-wide table through which export commands reach sheet factories and publishing
 * services, with the factories in an array indexed by the Sheet value.
 */
#include "window/export/WindowExportServices.h"

#include <QDebug>
#include <QMutex>
#include <QSet>

WindowExportServices &WindowExportServices::shared()
{
    static WindowExportServices services;
    return services;
}

void WindowExportServices::setSheetFactory(Sheet sheet, SheetFactory factory)
{
    // Registering a second time replaces the earlier factory, and an empty function makes
    // makeSheet return null again.
    m_factories[int(sheet)] = std::move(factory);
}

std::unique_ptr<WindowExportSheet> WindowExportServices::makeSheet(Sheet sheet,
                                                                   const std::shared_ptr<QMRZNDocument> &doc,
                                                                   QWidget *window) const
{
    const SheetFactory &factory = m_factories[int(sheet)];
    return factory ? factory(doc, window) : nullptr;
}

void WindowExportServices::logMissingOnce(const char *what)
{
    static QMutex mutex;
    // Keys are compared by their text, not by pointer, so equal names from different call sites
    // count as one.
    static QSet<QByteArray> logged;
    const QMutexLocker lock(&mutex);
    if (logged.contains(what))
        return;
    logged.insert(what);
    qInfo("window export: no %s is registered; the command does nothing", what);
}

void WindowExportServices::reset()
{
    for (auto &f : m_factories)
        f = nullptr;
    m_publishing.reset();
}
