#include "publishing/commands/PublishScript.h"

#include "foundation/helpers/StringHelpers.h"

#include <QRegularExpression>

QString PublishScript::singleQuotedWord(const QString &value)
{
    return QLatin1Char('\'') + insideSingleQuotes(value) + QLatin1Char('\'');
}

QString PublishScript::insideSingleQuotes(const QString &value)
{
    QString out = value;
    return out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
}

QString PublishScript::insideDoubleQuotes(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'$' || c == u'`' || c == u'"' || c == u'\\')
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString PublishScript::fillTemplate(const QString &script, const QHash<QString, QString> &values)
{
    enum class Context { Plain, Double, Single };
    Context context = Context::Plain;
    QString out;
    out.reserve(script.size());
    qsizetype i = 0;
    while (i < script.size()) {
        if (script.at(i) == u'{' && script.mid(i, 2) == QStringLiteral("{{")) {
            const qsizetype close = script.indexOf(QStringLiteral("}}"), i + 2);
            if (close > 0) {
                const QString name = script.mid(i + 2, close - i - 2);
                if (values.contains(name)) {
                    const QString value = values.value(name);
                    switch (context) {
                    case Context::Plain:
                        out += singleQuotedWord(value);
                        break;
                    case Context::Double:
                        out += insideDoubleQuotes(value);
                        break;
                    case Context::Single:
                        out += insideSingleQuotes(value);
                        break;
                    }
                    i = close + 2;
                    continue;
                }
            }
        }
        const QChar c = script.at(i);
        out += c;
        ++i;
        switch (context) {
        case Context::Plain:
            if (c == u'\\' && i < script.size()) {
                out += script.at(i++);
            } else if (c == u'"') {
                context = Context::Double;
            } else if (c == u'\'') {
                context = Context::Single;
            }
            break;
        case Context::Double:
            if (c == u'\\' && i < script.size())
                out += script.at(i++);
            else if (c == u'"')
                context = Context::Plain;
            break;
        case Context::Single:
            if (c == u'\'')
                context = Context::Plain;
            break;
        }
    }
    return out;
}

QString PublishScript::scriptFileName(const QString &serviceKey)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString key = uuid.match(serviceKey).hasMatch() ? serviceKey.toLower() : qmr::string::MD5Hash(serviceKey).toLower();
    return QStringLiteral("sh_%1.sh").arg(key);
}
