/*
 * Implements the two overlay interfaces with bare Qt frames, which the editor controller creates
 * when no factory is registered. Both frames start hidden, and the controller gives them their
 * place and shows them.
 */
#include "editor/overlays/EditorOverlayStandIns.h"

#include "platform/Localization.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using velto::platform::localizedString;

PlainAuthorizeBanner::PlainAuthorizeBanner(QWidget *parent)
    : m_view(new QFrame(parent))
{
    // The style sheets in setIsDarkMode select by this name, so their colours apply to the frame
    // and not to its buttons.
    m_view->setObjectName(QStringLiteral("needToAuthorizeView"));
    m_view->setFrameShape(QFrame::StyledPanel);
    m_view->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(10, 4, 6, 4);
    layout->addWidget(new QLabel(localizedString("Allow access to the folder of this document's images?"), m_view));
    m_authorize = new QPushButton(localizedString("Authorize"), m_view);
    m_close = new QPushButton(localizedString("Close"), m_view);
    layout->addWidget(m_authorize);
    layout->addWidget(m_close);
    QObject::connect(m_authorize, &QPushButton::clicked, m_view, [this] {
        // The action is looked up at the time of the click, so setActions may come after
        // construction; until then a click does nothing.
        if (m_onAuthorize)
            m_onAuthorize();
    });
    QObject::connect(m_close, &QPushButton::clicked, m_view, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_view->resize(480, 36);
    m_view->hide();
}

PlainAuthorizeBanner::~PlainAuthorizeBanner()
{
    // If a parent widget has already deleted the frame, the QPointer is null and this does
    // nothing. A frame detached from its parent is freed only here.
    delete m_view;
}

QWidget *PlainAuthorizeBanner::view()
{
    return m_view;
}

void PlainAuthorizeBanner::setIsDarkMode(bool dark)
{
    m_view->setStyleSheet(dark ? QStringLiteral("QFrame#needToAuthorizeView{background:#333;color:#eee;}")
                               : QStringLiteral("QFrame#needToAuthorizeView{background:#fff4ce;color:#3b2f00;}"));
}

void PlainAuthorizeBanner::setActions(std::function<void()> authorize, std::function<void()> close)
{
    m_onAuthorize = std::move(authorize);
    m_onClose = std::move(close);
}

PlainDetailOverlay::PlainDetailOverlay(QWidget *parent)
    : m_view(new QFrame(parent))
{
    m_view->setFrameShape(QFrame::StyledPanel);
    m_view->resize(400, 200);
    m_view->hide();
}

PlainDetailOverlay::~PlainDetailOverlay()
{
    delete m_view;
}

QWidget *PlainDetailOverlay::view()
{
    return m_view;
}

void PlainDetailOverlay::setLinkData(const std::shared_ptr<QMRMarkNodeDataLink> &link)
{
    m_link = link;
    // Passing null clears the record without counting as a load. The code record is left alone, so
    // a caller switching from code to a link clears it separately.
    if (link)
        ++m_loads;
}

void PlainDetailOverlay::setCodeData(const std::shared_ptr<QMRMarkNodeDataCodeBlock> &code)
{
    m_code = code;
    if (code)
        ++m_loads;
}
