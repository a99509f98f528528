/*
 * Holds the state that category popovers share and drives how they close. Setting a node also
 * takes the database manager in use at that moment, and edits then go through dbManager(). When
 * the widget is its own popup, Return, the icon button or an outside click all end in hideEvent(),
 * which calls viewWillClose() to store and then viewDidClose() to follow up. The static part maps
 * date formats and builds site output paths from a root that a hook supplies.
 */
#include "library_window/popovers/QMRCatEditBaseViewController.h"

#include "library/QMRDBCat.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "platform/Localization.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>

using velto::platform::localizedString;

QMRCatEditBaseViewController::QMRCatEditBaseViewController(DbProvider dbManager, QWidget *parent)
    : QWidget(parent)
    , m_dbProvider(std::move(dbManager))
{
}

QMRCatEditBaseViewController::~QMRCatEditBaseViewController() = default;

void QMRCatEditBaseViewController::setCatData(const Node &node)
{
    if (node == m_catData)
        return;
    m_catData = node;
    // Taken once per node, so a later change of library does not send this node's edits to another
    // database. Setting the same node again keeps the manager already held.
    m_dbManager = currentDBManager();
}

std::shared_ptr<QMRDBManager> QMRCatEditBaseViewController::currentDBManager() const
{
    // A provider that is set decides alone: if it answers null, the fallbacks below are not tried.
    if (m_dbProvider)
        return m_dbProvider();
    if (const auto &services = LibraryWindowServices::shared().dbManager)
        return services();
    // The library window's own database: without it the popovers would store no edit at all.
    return QMRLibraryHelper::shared().mainLibraryDBManager();
}

std::shared_ptr<QMRDBManager> QMRCatEditBaseViewController::dbManager() const
{
    return m_dbManager ? m_dbManager : currentDBManager();
}

QMRLibraryWindowController *QMRCatEditBaseViewController::winCtl() const
{
    // The cast holds because setWinCtl() is the only writer of m_winCtl. Once the window is
    // destroyed the pointer reads as null.
    return static_cast<QMRLibraryWindowController *>(m_winCtl.data());
}

void QMRCatEditBaseViewController::setWinCtl(QMRLibraryWindowController *window)
{
    m_winCtl = window;
}

void QMRCatEditBaseViewController::closePopover()
{
    if (m_popover) {
        m_popover->close();
        return;
    }
    if (isWindow() && isVisible())
        close();
}

void QMRCatEditBaseViewController::closePopoverOnReturn(QLineEdit *field)
{
    connect(field, &QLineEdit::returnPressed, this, &QMRCatEditBaseViewController::closePopover);
}

void QMRCatEditBaseViewController::setBtnEditCatIcon(QAbstractButton *button)
{
    // Drops the earlier connection, so setting the same button twice does not run the action twice
    // per click.
    if (m_btnEditCatIcon)
        disconnect(m_btnEditCatIcon, nullptr, this, nullptr);
    m_btnEditCatIcon = button;
    if (!button)
        return;
    button->setText(localizedString(QStringLiteral("Change Icon")));
    connect(button, &QAbstractButton::clicked, this, &QMRCatEditBaseViewController::showEditCatIconVCAction);
}

void QMRCatEditBaseViewController::showEditCatIconVCAction()
{
    // Must be set before closing, since the close can run viewDidClose() at once, and that is
    // where the flag is read.
    m_isNeedShowEditIconVC = true;
    closePopover();
}

const QList<QMRCatEditBaseViewController::DateFormat> &QMRCatEditBaseViewController::dateFormatArray()
{
    // Stored values are compared as exact text: "MM/dd H:m aa" keeps its unpadded hour and minute.
    static const QList<DateFormat> formats = {
        {QStringLiteral("2014/10/24"), QStringLiteral("yyyy/MM/dd")},
        {QStringLiteral("2014/10/24 10:24 AM"), QStringLiteral("yyyy/MM/dd HH:mm aa")},
        {QStringLiteral("10/24/2014"), QStringLiteral("MM/dd/yyyy")},
        {QStringLiteral("10/24/2014 10:24 AM"), QStringLiteral("MM/dd/yyyy HH:mm aa")},
        {QStringLiteral("10/24"), QStringLiteral("MM/dd")},
        {QStringLiteral("10/24 10:24 AM"), QStringLiteral("MM/dd H:m aa")},
    };
    return formats;
}

QString QMRCatEditBaseViewController::dateFormatTitleByValue(const QString &value)
{
    // The match is exact: "MM/dd" gives "10/24", but "MM/dd HH:mm aa" gives an empty title because
    // the table holds "MM/dd H:m aa".
    for (const auto &format : dateFormatArray()) {
        if (format.second == value)
            return format.first;
    }
    return QString();
}

QString QMRCatEditBaseViewController::dateFormatValueByTitle(const QString &title)
{
    for (const auto &format : dateFormatArray()) {
        if (format.first == title)
            return format.second;
    }
    return QString();
}

QList<qint64> QMRCatEditBaseViewController::listOrderTypesSorted()
{
    return QMRDBCat::listOrderTypesSorted();
}

QMap<qint64, QString> QMRCatEditBaseViewController::dicListOrderTypeTagNameMaps()
{
    return QMRDBCat::dicListOrderTypeTagNameMaps();
}

std::function<QUrl()> &QMRCatEditBaseViewController::siteOutputRootHook()
{
    // One hook for the whole process, returned by reference so that it can be assigned as well as
    // called.
    static std::function<QUrl()> hook;
    return hook;
}

QString QMRCatEditBaseViewController::fullBuildPath(const QString &relativePath)
{
    const auto &hook = siteOutputRootHook();
    const QUrl root = hook ? hook() : QUrl();
    // An unset hook leaves an empty URL, which is not a local file, so it ends here too.
    if (!root.isLocalFile())
        return QString();
    // cleanPath() drops a trailing slash, so "/out/" with "a/b" gives "/out/a/b" and not a double
    // slash.
    QString path = QDir::cleanPath(root.toLocalFile());
    if (!relativePath.isEmpty())
        path = path + QLatin1Char('/') + relativePath;
    return path;
}

QUrl QMRCatEditBaseViewController::fullBuildURL(const QString &relativePath)
{
    QString path = fullBuildPath(relativePath);
    if (path.isEmpty())
        return QUrl();
    // The closing slash marks a folder: resolving a relative URL against "/out/a" would replace
    // "a", against "/out/a/" it stays.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return QUrl::fromLocalFile(path);
}

void QMRCatEditBaseViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Shown as its own popup: closing the popup is closing the popover.
    if (isWindow() && !m_popover) {
        // With a separate popover set, this branch is skipped, so the content is not stored twice.
        // Storing comes first because viewDidClose() may open another popup for the same node.
        viewWillClose();
        viewDidClose();
    }
}
