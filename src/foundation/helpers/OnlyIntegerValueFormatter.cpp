/*
 * Checks the field's whole text with one index that moves past white space, a sign, digits and
 * white space again; validate() maps the answer to Acceptable or Invalid and never to
 * Intermediate.
 */
#include "foundation/helpers/OnlyIntegerValueFormatter.h"

#include <QApplication>

bool OnlyIntegerValueFormatter::isPartialStringValid(const QString &partialString)
{
    if (partialString.isEmpty())
        return true;
    qsizetype index = 0;
    while (index < partialString.size() && partialString.at(index).isSpace())
        ++index;
    if (index < partialString.size() && (partialString.at(index) == u'-' || partialString.at(index) == u'+'))
        ++index;
    const qsizetype digitsStart = index;
    while (index < partialString.size() && partialString.at(index) >= u'0' && partialString.at(index) <= u'9')
        ++index;
    const qsizetype digitsEnd = index;
    while (index < partialString.size() && partialString.at(index).isSpace())
        ++index;
    // " -12 " passes. "-" fails for want of a digit, and "1 2" fails because the index stops at 2
    // of 3.
    return digitsEnd > digitsStart && index == partialString.size();
}

QValidator::State OnlyIntegerValueFormatter::validate(QString &input, int &position) const
{
    Q_UNUSED(position);
    if (isPartialStringValid(input))
        return Acceptable;
    QApplication::beep();
    return Invalid;
}
