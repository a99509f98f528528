#include "SearchCorpusSupport.h"

#include "../FixtureLibrarySupport.h"

#include <QDir>
#include <QFile>

#include <random>

namespace velto::test {

QString SearchCorpus::documentText(int index, int bytes)
{
    static const QStringList words = [] {
        QStringList list = QStringLiteral(
                               "the of and to in is that it was for on are as with his they at be this from have or by "
                               "one had not but what all were when we there can an your which their said if do will each "
                               "about how up out them then she many some so these would other into has more her two like "
                               "him see time could no make than first been its who now people my made over did down only "
                               "way find use may water long little very after words called just where most know get "
                               "through back much before go good new write our used me man too any day same right look "
                               "think also around another came come work three word must because does part even place well")
                               .split(QLatin1Char(' '));
        list << QStringLiteral("caf\u00E9") << QStringLiteral("Stra\u00DFe") << QStringLiteral("na\u00EFve")
             << QStringLiteral("\u65E5\u672C") << QStringLiteral("\u03A3\u03BF\u03C6\u03AF\u03B1") << QStringLiteral("cafe\u0301");
        return list;
    }();
    std::mt19937 random(quint32(1000 + index));
    QString text = QStringLiteral("# Title %1\n\n").arg(index, 5, 10, QLatin1Char('0'));
    const bool market = random() % 2 == 0;
    int sentence = 0;
    while (text.size() < bytes) {
        const int length = 6 + int(random() % 12);
        for (int i = 0; i < length; ++i) {
            QString word = words.at(int(random() % words.size()));
            if (i == 0)
                word[0] = word[0].toUpper();
            text += word;
            text += i + 1 == length ? QStringLiteral(". ") : QStringLiteral(" ");
        }
        if (++sentence % 6 == 0)
            text += QStringLiteral("\n\n");
        if (sentence == 3) {
            if (market)
                text += QStringLiteral("The market opens. ");
            if (index % 20 == 0)
                text += QStringLiteral("A cup of green tea. ");
            if (index % 500 == 0)
                text += QStringLiteral("A zephyr blows. ");
        }
    }
    return text;
}

bool SearchCorpus::writeDocuments(const QString &docsFolder, int documents, int bytes)
{
    for (int i = 0; i < documents; ++i) {
        QFile file(QDir(docsFolder).filePath(QStringLiteral("%1.md").arg(FixtureLibrary::documentUUID(i))));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(documentText(i, bytes).toUtf8());
    }
    return true;
}

} // namespace velto::test
