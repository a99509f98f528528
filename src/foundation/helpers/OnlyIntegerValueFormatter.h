#pragma once

#include <QValidator>

// Input check for text fields that take whole numbers only: the field refuses (with a beep) any
// edit after which its text is neither empty nor a whole number.
class OnlyIntegerValueFormatter : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    // Whether `partialString` may stand in the field: empty, or an optional sign and digits with
    // nothing but white space around them.
    static bool isPartialStringValid(const QString &partialString);

    State validate(QString &input, int &position) const override;
};
