#pragma once

#include "editor/extras/EditorExtrasHooks.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QStringList>

class QLabel;
class QLineEdit;

// The plain categories-and-tags bar used until the window layer registers its own: one line of
// text with the categories, the tags and the trash state; a click reports to the editor.
class PlainCategoriesBar final : public EditorCategoriesBar
{
public:
    explicit PlainCategoriesBar(QWidget *parent);
    ~PlainCategoriesBar() override;
    QWidget *view() override;
    void setCategories(const QStringList &paths) override;
    void setTags(const QStringList &tags) override;
    void setIsInTrash(bool inTrash) override;
    void setLastModif(const QDateTime &date) override;
    void setTitleColor(const QColor &color) override;
    void setLineColorLight(const QColor &color) override { m_lineColor = color; }
    void setIsPopoverOpening(bool opening) override { m_isPopoverOpening = opening; }
    void setClickHandler(std::function<void()> onClick) override { m_onClick = std::move(onClick); }

    QStringList categories() const { return m_categories; }
    QStringList tags() const { return m_tags; }
    bool isInTrash() const { return m_isInTrash; }
    bool isPopoverOpening() const { return m_isPopoverOpening; }
    QDateTime lastModif() const { return m_lastModif; }
    QString text() const;
    void click();

private:
    void redraw();

    QPointer<QLabel> m_view;
    QStringList m_categories;
    QStringList m_tags;
    bool m_isInTrash = false;
    bool m_isPopoverOpening = false;
    QDateTime m_lastModif;
    QColor m_lineColor;
    std::function<void()> m_onClick;
};

// The plain settings popover content: the document's tags as comma-separated text. Where to read
// and store them is given by the two functions (the library layer supplies them).
class PlainCategorySettings final : public EditorCategorySettings
{
public:
    using Load = std::function<QStringList(qint64 uuid)>;
    using Store = std::function<void(qint64 uuid, const QStringList &tags)>;
    PlainCategorySettings(Load load, Store store);
    ~PlainCategorySettings() override;
    QWidget *view() override;
    void setupDataWithDocUUID(qint64 uuid) override;
    bool isDataChnaged() const override;
    void saveDocCatsAndTags() override;
    QLineEdit *tagsField() const { return m_field; }

private:
    QPointer<QWidget> m_view;
    QLineEdit *m_field = nullptr;
    Load m_load;
    Store m_store;
    qint64 m_uuid = 0;
    QStringList m_loaded;
};
