#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// A post's metadata from the YAML block at the start of a Markdown text.
struct QMRYAMLFrontMatter {
    QString title;           // "title"
    QString yamlDescription; // "description", else "excerpt"
    QString yamlImageLink;   // "image"
    QString yamlSlug;        // "slug"
    std::optional<QDateTime> date;
    std::optional<QStringList> categories;
    std::optional<QStringList> tags;
};
