#pragma once

#include "foundation/settings/MyPreferences.h"

#include <QString>
#include <QtGlobal>

struct QMRMarkdownToHTMLInfo;

// The HTML of a Markdown text for export, publishing and upload code, with the rendering options
// taken from the settings, read afresh at every call. Evernote notes go through the second engine
// with the note callbacks; everything else through the main engine's front end. `info`, when
// given, receives what the text holds (flags are only ever set, never cleared). The settings
// object defaults to the application's; tests pass their own.
class MarkdownWrap
{
public:
    MarkdownWrap() = delete;

    // The main engine with the line-break and table-of-contents switches of the settings.
    static QString markdownCMarkToHtml(const QString &text, quint64 renderType, QMRMarkdownToHTMLInfo *info,
                                       const MyPreferences &preferences = MyPreferences::sharedInstance());
    // The main engine with the given line-break and table-of-contents switches and the math,
    // figure and line-number settings; never a preview render.
    static QString markdownCMarkToHtml(const QString &text, bool isNewlineBR, bool isToc, quint64 renderType,
                                       QMRMarkdownToHTMLInfo *info,
                                       const MyPreferences &preferences = MyPreferences::sharedInstance());

    // The HTML of an Evernote note: the second engine with the note callbacks, the typography
    // pass when isSmartypants is on, a table of contents in place of a "[TOC]" paragraph, all
    // inside a padded division.
    static QString markdownToEvernotehHtml(const QString &text, QMRMarkdownToHTMLInfo *info,
                                           const MyPreferences &preferences = MyPreferences::sharedInstance());

    // The second engine's path behind markdownToEvernotehHtml; render type 1 (Evernote) is the
    // only one it serves. The table of contents is always built from the text: `tocString` is
    // accepted for callers that pass the full argument list and is not read.
    static QString markdownToHtml(const QString &text, bool smartypants, bool toc, bool replaceTOC, bool newlineToBR,
                                  bool isMath, quint64 renderType, const QString &tocString,
                                  QMRMarkdownToHTMLInfo *info,
                                  const MyPreferences &preferences = MyPreferences::sharedInstance());
};
