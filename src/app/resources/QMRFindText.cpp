/*
 * Stores the text in the one process-wide instance, resets its matching options and then, if a
 * QMRZNHelper exists, raises its find-panel flag.
 */
#include "app/resources/QMRFindText.h"

#include "app/QMRZNHelper.h"

QMRFindText &QMRFindText::shared()
{
    static QMRFindText instance;
    return instance;
}

void QMRFindText::setupTextViewTextFinderValueWithString(const QString &text)
{
    QMRFindText &holder = shared();
    holder.m_text = text;
    holder.m_caseInsensitive = true;
    holder.m_matching = Matching::Contains;
    if (QMRZNHelper *helper = QMRZNHelper::shared())
        helper->setIsNeedToShowFindPanel(true);
}
