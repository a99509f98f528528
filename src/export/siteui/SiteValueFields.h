#pragma once

#include "export/site/QMRLibraryExtensionItem.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

class QPlainTextEdit;
class QWidget;

// The generated value fields of site and document variables: one label and one text field per
// definition with a variable name, top to bottom in a top-left-origin container, Tab going from
// field to field.
class SiteValueFields
{
public:
    struct Layout {
        int labelX = 0;
        int labelWidth = 120;
        bool labelAbove = false; // the label stands on its own line above the field
        int fieldX = 130;
        int fieldWidth = 350;
    };

    // Empties the container and builds the rows; the container becomes y + 30 high after the
    // rows (40 without definitions). Variable name to field.
    static QHash<QString, QPlainTextEdit *> build(QWidget *container, const QMRLibraryExtensionItem::List &items,
                                                  const Layout &layout);
    // Shows the stored values in the fields of their variables.
    static void fill(const QHash<QString, QPlainTextEdit *> &fields, const QVariantMap &values);
    // Each field's variable name and its text.
    static QVariantMap inputs(const QHash<QString, QPlainTextEdit *> &fields);
};
