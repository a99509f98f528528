#pragma once

#include "library/QMRLibraryListDataItem.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QStringList>
#include <QTextLayout>

#include <functional>

// The text of one document-list row, ready for a QTextLayout: the characters, their formats (in
// painting order: later ranges go over earlier ones) and how the lines are laid out.
struct QMRListRowText
{
    // The list styles (documentListDisplayType); any other value draws as Default.
    enum Style { Default = 0, TwoLine = 1, TitleOnly = 2, OneLine = 3 };

    struct Fonts
    {
        QFont title;
        QFont body;
        QFont small;
    };
    struct Colors
    {
        QColor title;
        QColor excerpt;
        QColor date;
        // The colours of the light or dark list.
        static Colors forTheme(bool isDarkTheme);
    };
    // What a row's text depends on besides its item.
    struct Context
    {
        int style = Default;
        Fonts fonts;
        Colors colors;
        QStringList highlightKeys;
        QColor highlightColor = QColor(255, 59, 48); // the palette's standard red
        // The current time (for documents without dates) and the date's text.
        std::function<QDateTime()> now;
        std::function<QString(const QDateTime &)> formatDate;
    };

    QString text;
    QList<QTextLayout::FormatRange> formats;
    // The characters [0, dateParagraphEnd) form the date paragraph (style Default): lines of at
    // least 13 points, no extra spacing, cut at the tail.
    qsizetype dateParagraphEnd = 0;
    // The whole text is one line cut at the tail (group rows and style OneLine).
    bool singleLineElided = false;
    // Extra spacing between the lines of the description paragraphs.
    qreal lineSpacing = 1;

    // The text of a row: a group row is its title in the title font; a document row its date line
    // (Default), title and excerpt by style, with the search words coloured.
    static QMRListRowText build(const QMRLibraryListDataItem *item, const Context &context);
    // The date a row shows: the modification date when above 1000 (seconds since 1970), else the
    // added date when above 1000, else now.
    static QDateTime displayDate(const QMRDBArticle &article, const QDateTime &now);
    // " · A, B" for names A and B; empty without names.
    static QString categoryText(const QStringList &names);
    // Colours every literal, case-insensitive occurrence of each key (after the earlier formats).
    static void highlight(QMRListRowText &row, const QStringList &keys, const QColor &color);
    // Whether the style value draws as that style (values outside 0-3 are Default).
    static int normalizedStyle(int style) { return style >= Default && style <= OneLine ? style : Default; }
};
