#pragma once

#include "editor/extras/EditorExtrasHooks.h"

#include "platform/ScopedObserver.h"

#include <QPointer>

#include "window/views/QMRCategoriesAndTagsInfoView.h"

// The editor's categories-and-tags bar as the window layer draws it: a
// QMRCategoriesAndTagsInfoView behind the editor's bar interface. Its click notification calls
// the editor's handler.
class CategoriesBarAdapter final : public EditorCategoriesBar
{
public:
    explicit CategoriesBarAdapter(QWidget *parent,
                                  velto::platform::NotificationCenter &center =
                                      velto::platform::NotificationCenter::defaultCenter());
    ~CategoriesBarAdapter() override;

    QWidget *view() override;
    QMRCategoriesAndTagsInfoView *bar() const { return m_bar; }
    void setCategories(const QStringList &paths) override;
    void setTags(const QStringList &tags) override;
    void setIsInTrash(bool inTrash) override;
    void setLastModif(const QDateTime &date) override;
    void setTitleColor(const QColor &color) override;
    void setLineColorLight(const QColor &color) override;
    void setIsPopoverOpening(bool opening) override;
    void setContentWidth(double width) override;
    void setClickHandler(std::function<void()> onClick) override { m_onClick = std::move(onClick); }

private:
    QPointer<QMRCategoriesAndTagsInfoView> m_bar;
    std::function<void()> m_onClick;
    velto::platform::ScopedObserver m_clickObserver;
};

// Registers the window layer's editor views with the editor (the categories-and-tags bar); the
// application calls it once at start-up. The categories settings popover content stays the
// editor's plain one until the library window registers makeCategorySettings.
void registerWindowEditorViews(EditorExtrasHooks &hooks = EditorExtrasHooks::shared());

// Sets the auto-hide mode (focus mode) of every categories-and-tags bar inside the view.
void setCategoriesBarsAutoHide(QWidget *editorView, bool on);
