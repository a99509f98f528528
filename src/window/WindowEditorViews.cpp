/*
 * Connects the editor's categories bar interface to the window layer's widget.
 * registerWindowEditorViews installs a factory, and each adapter it makes creates one bar, passes
 * the setters on to it and turns its click notification into a call of the stored handler. The bar
 * is held through a QPointer because it may be deleted before its adapter.
 */
#include "window/WindowEditorViews.h"

#include "window/views/QMRCategoriesAndTagsInfoView.h"

#include <QDateTime>

CategoriesBarAdapter::CategoriesBarAdapter(QWidget *parent, velto::platform::NotificationCenter &center)
    : m_bar(new QMRCategoriesAndTagsInfoView(parent, &center))
{
    // The callback looks up m_onClick at the time of the click, so the handler may be set or
    // replaced after construction, and a click without one does nothing.
    m_clickObserver = velto::platform::ScopedObserver(
        center, center.addObserver(kQMRCategoriesAndTagsInfoViewDidClickNotification, m_bar.data(),
                                   [this](const velto::platform::Notification &) {
                                       if (m_onClick)
                                           m_onClick();
                                   }));
}

CategoriesBarAdapter::~CategoriesBarAdapter()
{
    // The callback captures this, so it is unregistered before anything is torn down. The pointer
    // deleted next is null if a parent widget has already deleted the bar.
    m_clickObserver.reset();
    delete m_bar.data();
}

QWidget *CategoriesBarAdapter::view()
{
    return m_bar;
}

void CategoriesBarAdapter::setCategories(const QStringList &paths)
{
    // Once the bar is gone the value is dropped; the adapter keeps no copy. The other setters do
    // the same.
    if (m_bar)
        m_bar->setCategories(paths);
}

void CategoriesBarAdapter::setTags(const QStringList &tags)
{
    if (m_bar)
        m_bar->setTags(tags);
}

void CategoriesBarAdapter::setIsInTrash(bool inTrash)
{
    if (m_bar)
        m_bar->setIsInTrash(inTrash);
}

void CategoriesBarAdapter::setLastModif(const QDateTime &date)
{
    if (m_bar)
        m_bar->setLastModif(date);
}

void CategoriesBarAdapter::setTitleColor(const QColor &color)
{
    if (m_bar)
        m_bar->setTitleColor(color);
}

void CategoriesBarAdapter::setLineColorLight(const QColor &color)
{
    if (m_bar)
        m_bar->setLineColorLight(color);
}

void CategoriesBarAdapter::setIsPopoverOpening(bool opening)
{
    if (m_bar)
        m_bar->setIsPopoverOpening(opening);
}

void CategoriesBarAdapter::setContentWidth(double width)
{
    if (m_bar)
        m_bar->setContentWidth(width);
}

void registerWindowEditorViews(EditorExtrasHooks &hooks)
{
    hooks.makeCategoriesBar = [](QWidget *parent) -> std::unique_ptr<EditorCategoriesBar> {
        return std::make_unique<CategoriesBarAdapter>(parent);
    };
}

void setCategoriesBarsAutoHide(QWidget *editorView, bool on)
{
    if (!editorView)
        return;
    // The search covers all nested children but only those that exist now, so a bar created later
    // needs another call.
    for (QMRCategoriesAndTagsInfoView *bar : editorView->findChildren<QMRCategoriesAndTagsInfoView *>())
        bar->setIsAutoHideMode(on);
}
