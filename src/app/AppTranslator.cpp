/*
 * Fills a hash from a flat JSON object and answers translation lookups by source text alone,
 * ignoring context and plural count.
 */
#include "app/AppTranslator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

bool AppTranslator::loadTable(const QString &path)
{
    // Cleared first, so a failed load leaves no old texts behind.
    m_texts.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isString())
            m_texts.insert(it.key(), it->toString());
    }
    return true;
}

QString AppTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText)
        return {};
    const auto it = m_texts.constFind(QString::fromUtf8(sourceText));
    // A null string tells Qt that this translator has no text for the key.
    return it == m_texts.constEnd() ? QString() : *it;
}
