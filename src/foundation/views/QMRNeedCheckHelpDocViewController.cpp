/*
 * Stacks a wrapping note above a right-aligned Close button, both with localized titles. The label
 * and button are children of this widget, which deletes them.
 */
#include "foundation/views/QMRNeedCheckHelpDocViewController.h"

#include "foundation/helpers/ViewHelpers.h"
#include "platform/Localization.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QMRNeedCheckHelpDocViewController::QMRNeedCheckHelpDocViewController(QWidget *parent)
    : QWidget(parent)
    , m_lbNote(new QLabel(this))
    , m_btnClose(new QPushButton(this))
{
    m_lbNote->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lbNote);
    layout->addWidget(m_btnClose, 0, Qt::AlignRight);

    qmr::view::qmr_setTitle(m_lbNote.data(), velto::platform::localizedString("letUserCheckHelpDocumentNote"));
    qmr::view::qmr_setTitle(m_btnClose.data(), velto::platform::localizedString("Close"));
    // The window is looked up at the click, so the widget may be placed in another window after
    // construction.
    connect(m_btnClose.data(), &QPushButton::clicked, this, [this] { window()->close(); });
}
