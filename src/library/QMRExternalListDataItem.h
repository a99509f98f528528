#pragma once

#include "library/QMRListDataItem.h"

#include <QDateTime>

#include <memory>
#include <optional>

// One row for a file or TextBundle of an external folder: its path, name, dates, size and the
// head of its text as excerpt. A heading row is made with the plain constructor and isGroup.
class QMRExternalListDataItem : public QMRListDataItem
{
public:
    using Ptr = std::shared_ptr<QMRExternalListDataItem>;

    static constexpr int kExcerptMaxLines = 5;
    static constexpr int kExcerptMaxLength = 200;

    QMRExternalListDataItem() = default;
    // An item for the path: name and title are its last component; attributes and excerpt are
    // read at once (updateData).
    explicit QMRExternalListDataItem(const QString &realPath);

    QString realPath;
    QString fileName;
    QDateTime creationDate;     // birth time where the file system keeps it, else modification
    QDateTime modificationDate;
    std::optional<qint64> fileSize; // none for a TextBundle
    bool isFolder() const { return m_isFolder; }

    // Refreshes dates, size and excerpt from the file; nothing for a heading row or a missing path.
    void updateData();
    // The excerpt: the file's (or the bundle's text file's) first lines, at most 5, stopping after
    // the line that passes 200 characters, line breaks as blanks, untrimmed. A bundle without a
    // text file keeps the excerpt it had.
    void updateContentData();
    // Renames the item: the file name and the path's last component; the title is left as it is.
    void setFileName(const QString &name);

    // Equal when both stand for the same path; an item without a path is equal only to itself.
    bool isEqualToItem(const QMRExternalListDataItem &other) const;

private:
    bool m_isFolder = false;
};
