/*
 * Turns variable definitions into a column of labelled text fields and moves values between those
 * fields and a variant map. The map from variable name to field that build returns is the only
 * link between the steps: fill and inputs work on it and do not look at the container. A new build
 * on the same container deletes the old fields, so a map from an earlier build must not be used
 * after it.
 */
#include "export/siteui/SiteValueFields.h"

#include <QLabel>
#include <QPlainTextEdit>

QHash<QString, QPlainTextEdit *> SiteValueFields::build(QWidget *container, const QMRLibraryExtensionItem::List &items,
                                                        const Layout &layout)
{
    qDeleteAll(container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    QHash<QString, QPlainTextEdit *> fields;
    int y = 10;
    QPlainTextEdit *previous = nullptr;
    for (const auto &item : items) {
        const QString name = item->variableNameOrEmpty();
        if (name.isEmpty())
            continue;
        auto *label = new QLabel(item->title().value_or(QString()), container);
        label->setGeometry(layout.labelX, y + 1, layout.labelWidth, 22);
        label->setAlignment((layout.labelAbove ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        if (layout.labelAbove)
            y += 22;
        const int height = int(item->inputFieldHeight());
        auto *field = new QPlainTextEdit(container);
        field->setObjectName(name);
        field->setGeometry(layout.fieldX, y, layout.fieldWidth, height);
        field->setWordWrapMode(QTextOption::WrapAnywhere);
        field->setTabChangesFocus(true);
        if (const QString example = item->exampleText().value_or(QString()); !example.isEmpty())
            field->setPlaceholderText(example);
        fields.insert(name, field);
        if (previous)
            QWidget::setTabOrder(previous, field);
        previous = field;
        label->show();
        field->show();
        y += height + 10;
    }
    // A single row of height 50 with its label beside it runs from 10 to 60, leaves y at 70 and
    // makes the container 100 high.
    container->resize(container->width(), items.isEmpty() ? 40 : y + 30);
    return fields;
}

void SiteValueFields::fill(const QHash<QString, QPlainTextEdit *> &fields, const QVariantMap &values)
{
    // Values without a field are skipped, and fields without a value keep their text.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (QPlainTextEdit *field = fields.value(it.key()))
            field->setPlainText(it.value().toString());
    }
}

QVariantMap SiteValueFields::inputs(const QHash<QString, QPlainTextEdit *> &fields)
{
    QVariantMap values;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        values.insert(it.key(), it.value()->toPlainText());
    return values;
}
