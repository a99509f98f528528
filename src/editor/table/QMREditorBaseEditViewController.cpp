/*
 * Base for an edit view that is built on first use and owned by its controller. Asking for the
 * view loads it and then runs the did-load step once; setting the dark mode goes through the same
 * path, so it can be what triggers the load. Preferences and notification centre come from the
 * constructor, with the shared instances standing in for null.
 */
#include "editor/table/QMREditorBaseEditViewController.h"

#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRPopoverStyleView.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "platform/NotificationCenter.h"

#include <QGraphicsDropShadowEffect>

QMREditorBaseEditViewController::QMREditorBaseEditViewController(MyPreferences *prfs,
                                                                 velto::platform::NotificationCenter *center,
                                                                 QObject *parent)
    : QObject(parent)
    , m_prfs(prfs)
    , m_center(center)
{
}

QMREditorBaseEditViewController::~QMREditorBaseEditViewController()
{
    // Deleting null does nothing, so a view that was never loaded needs no check.
    delete m_view.data();
}

QWidget *QMREditorBaseEditViewController::view()
{
    if (!m_view) {
        // Stored before viewDidLoad runs, so a call to view() from there returns this view instead
        // of loading another.
        m_view = loadView();
        viewDidLoad();
    }
    return m_view;
}

QWidget *QMREditorBaseEditViewController::loadView()
{
    return new QMRPopoverStyleView;
}

QUrl QMREditorBaseEditViewController::documentURL() const
{
    if (!m_documentURL.isEmpty())
        return m_documentURL;
    // The closing slash makes the folder itself the base: "x.js" resolves inside it, while without
    // the slash it would resolve next to it.
    return QUrl::fromLocalFile(QMRData::resourceFolderPath() + QLatin1Char('/'));
}

void QMREditorBaseEditViewController::setIsDarkMode(bool dark)
{
    // Set before view() is called, since that call may load the view, and viewDidLoad then already
    // finds the new mode. With a view of another type only this flag changes.
    m_isDarkMode = dark;
    auto *popover = dynamic_cast<QMRPopoverStyleView *>(view());
    if (!popover)
        return;
    popover->setBgColor(dark ? QColor(Qt::black) : QColor(Qt::white));
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(dark ? QColor(Qt::black) : QColor(Qt::gray));
    shadow->setOffset(1, 4);
    shadow->setBlurRadius(4);
    popover->setGraphicsEffect(shadow); // the view takes it and drops the previous one
    popover->update();
}

MyPreferences &QMREditorBaseEditViewController::prfs() const
{
    return m_prfs ? *m_prfs : MyPreferences::sharedInstance();
}

velto::platform::NotificationCenter &QMREditorBaseEditViewController::notificationCenter() const
{
    return m_center ? *m_center : velto::platform::NotificationCenter::defaultCenter();
}

QMRWKURLSchemeHandler *QMREditorBaseEditViewController::wkURLSchemeHandler()
{
    if (!m_wkURLSchemeHandler)
        m_wkURLSchemeHandler = new QMRWKURLSchemeHandler(this);
    return m_wkURLSchemeHandler;
}
