#pragma once

#include "markdown/front/QMRYAMLFrontMatter.h"

#include <QMap>
#include <QString>

#include <optional>

// Reads the YAML front matter of a Markdown text ("---" lines around a YAML mapping), so that
// import and publishing can take the metadata and cut the block off the body.
class QMRYAMLHelper
{
public:
    QMRYAMLHelper() = delete;

    // The front matter of the text, or nothing. `length`, when given, receives the length in
    // UTF-16 units of the whole block from the start of the text to the end of the closing
    // fence ("---" or "..."), or 0 when nothing is answered.
    static std::optional<QMRYAMLFrontMatter> fetchFrontMatter(quint64 *length, const QString &text);

    // The scalar members of the first YAML document of the text (UTF-8), each as a string;
    // members whose value is a list or a mapping are left out. Nothing when the text holds no
    // document, has a syntax error, or its first document is not a mapping.
    static std::optional<QMap<QString, QString>> loadScalarMapping(const QByteArray &yaml);
};
