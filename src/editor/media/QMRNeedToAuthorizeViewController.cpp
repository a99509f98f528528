/*
 * Builds the panel in two steps: loadView creates the widgets without text, and viewDidLoad fills
 * in the localized strings, so it has to run after loadView has set the three pointers.
 */
#include "editor/media/QMRNeedToAuthorizeViewController.h"

#include "foundation/helpers/ViewHelpers.h"
#include "foundation/views/QMRPopoverStyleView.h"
#include "platform/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;
using qmr::view::qmr_setTitle;

QMRNeedToAuthorizeViewController::QMRNeedToAuthorizeViewController(QObject *parent)
    : QMRPopoverBaseViewController(parent)
{
}

QWidget *QMRNeedToAuthorizeViewController::loadView()
{
    // The labels and buttons are children of this view and die with it; the members are QPointers,
    // so they turn null then instead of dangling.
    auto *view = new QMRPopoverStyleView;
    view->resize(420, 96);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 12, 16, 12);
    m_lbNote = new QLabel(view);
    m_lbNote->setWordWrap(true);
    layout->addWidget(m_lbNote);
    auto *buttons = new QHBoxLayout;
    // The stretch takes up the spare width and pushes both buttons to the right.
    buttons->addStretch(1);
    m_btnClose = new QPushButton(view);
    m_btnAuth = new QPushButton(view);
    m_btnAuth->setDefault(true);
    buttons->addWidget(m_btnClose);
    buttons->addWidget(m_btnAuth);
    layout->addLayout(buttons);
    return view;
}

void QMRNeedToAuthorizeViewController::viewDidLoad()
{
    qmr_setTitle(m_lbNote, localizedString("localImagesAuthorizeAccessNote"));
    qmr_setTitle(m_btnAuth, localizedString("Authorize"));
    qmr_setTitle(m_btnClose, localizedString("Close"));
}
