#pragma once

#include <QString>

// The one rule for every file name a built site writes (posts, pages, category lists, tag
// pages, feeds) and for the links made from those names. Names come from documents' and
// categories' settings, so they may hold anything: a name must never reach outside the output
// folder, be hidden, or be too long for the file system.
class SiteFileName
{
public:
    static constexpr int kMaxNameBytes = 200;

    // The name made safe: "/", NUL and control characters become "-", and so does a leading
    // "."; "", "." and ".." give `fallback` (the document's or category's identifier) instead;
    // the result is cut to kMaxNameBytes bytes of UTF-8 on a character boundary.
    static QString safeName(const QString &name, const QString &fallback);

    // safeName() followed by the suffix (".html", "-atom.xml", …), which is never cut.
    static QString fileName(const QString &name, const QString &fallback, const QString &suffix);

    // The names of a site's files. A post or page: its `docName`, else its identifier. A list of
    // posts: the category's file name ("all" for the list of all posts), page k ≥ 1 with "_k".
    // A tag page: "tag_" and the tag. A category's feed: its file name and "-atom.xml".
    static QString postFileName(const QString &docName, qint64 identifier);
    static QString listFileName(const QString &categoryFileName, const QString &fallback, int pageIndex);
    static QString tagFileName(const QString &tag);
    static QString categoryFeedFileName(const QString &categoryFileName, const QString &fallback);

    // The link of a file name: percent-encoded in the URL path character set, so a space
    // becomes "%20" while the file keeps its space.
    static QString link(const QString &fileName);
};
