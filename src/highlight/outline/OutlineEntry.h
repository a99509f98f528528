#pragma once

#include "platform/IcuRegex.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// One entry of a document's outline: a heading, or a link to a library document. A long text has
// tens of thousands of headings, and the outline is asked for again after every pause in typing,
// so an entry is a plain record; the dictionary form (entryMap) is made only where a list or a
// notification reads dictionaries, and the heading's anchor id only when it is asked for.
struct OutlineEntry {
    QString title;     // the heading's line as written ("## Two"), or the link's text
    QString sourcePos; // "line:column-line:column" of the node, or empty
    QString url;       // library links only
    velto::platform::TextRange range;
    int level = 0; // 1-6 for headings; 2 for links
    bool isLink = false;

    // The id a heading is reached by in a link fragment; empty for a library link.
    QString ghTitleId() const;
    // The dictionary the outline list and the info panel read: "title", "sourcePos", "start",
    // "range", "level", and "ghTitleId" for a heading, "isLink" and "url" for a link.
    QVariantMap entryMap() const;
};

using OutlineEntries = QList<OutlineEntry>;

// The entries as dictionaries, in the same order.
QVariantList outlineEntryMaps(const OutlineEntries &entries);

Q_DECLARE_METATYPE(OutlineEntries)
