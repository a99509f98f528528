#pragma once

#include <QHash>
#include <QTranslator>

// The interface texts' table: keys such as "FirstRun/WindowTitle" to their English text, read
// from resources/texts/en.json. Installed first, so every lookup through localizedString() (and
// Qt's own tr()) finds a key's text; a text that is not a key passes through unchanged.
class AppTranslator : public QTranslator
{
public:
    // Reads the table; false (and an empty table) when the file is missing or not a JSON object.
    bool loadTable(const QString &path);
    bool isEmpty() const override { return m_texts.isEmpty(); }
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;

private:
    QHash<QString, QString> m_texts;
};
