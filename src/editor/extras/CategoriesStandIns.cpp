/*
 * Draws a one-line summary of a document's categories and tags and offers a small form to edit the
 * tags. In the bar, the setters that affect the text store their value and rebuild the whole line,
 * and a press on the label runs the click handler. The form loads tags by document id, compares
 * the field with what was loaded and passes the parsed list to the store function on saving.
 */
#include "editor/extras/CategoriesStandIns.h"

#include "platform/Localization.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Reports mouse presses on the bar.
class ClickLabel final : public QLabel
{
public:
    ClickLabel(QWidget *parent, std::function<void()> onClick)
        : QLabel(parent)
        , m_onClick(std::move(onClick))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// Order and duplicates are kept and blanks are dropped: "a, , b,a" gives a, b, a.
QStringList splitTags(const QString &text)
{
    QStringList tags;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            tags << t;
    }
    return tags;
}

} // namespace

PlainCategoriesBar::PlainCategoriesBar(QWidget *parent)
    : m_view(new ClickLabel(parent, [this] { click(); }))
{
    m_view->setAccessibleName(velto::platform::localizedString("Setting Cats and Tags..."));
    m_view->setCursor(Qt::PointingHandCursor);
    m_view->setContentsMargins(8, 0, 8, 0);
}

PlainCategoriesBar::~PlainCategoriesBar()
{
    // The parent may have deleted the label already; the QPointer is then null and this does
    // nothing.
    delete m_view;
}

QWidget *PlainCategoriesBar::view()
{
    return m_view;
}

void PlainCategoriesBar::setCategories(const QStringList &paths)
{
    m_categories = paths;
    redraw();
}

void PlainCategoriesBar::setTags(const QStringList &tags)
{
    m_tags = tags;
    redraw();
}

void PlainCategoriesBar::setIsInTrash(bool inTrash)
{
    m_isInTrash = inTrash;
    redraw();
}

void PlainCategoriesBar::setLastModif(const QDateTime &date)
{
    m_lastModif = date;
    redraw();
}

void PlainCategoriesBar::setTitleColor(const QColor &color)
{
    if (color.isValid())
        m_view->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
}

QString PlainCategoriesBar::text() const
{
    return m_view ? m_view->text() : QString();
}

void PlainCategoriesBar::click()
{
    if (m_onClick)
        m_onClick();
}

void PlainCategoriesBar::redraw()
{
    if (!m_view)
        return;
    // In English, a trashed document with categories Work and Home and tags a and b reads "Trash
    // ·  Work, Home  ·  #a #b", followed by the date if it is valid.
    QStringList parts;
    if (m_isInTrash)
        parts << velto::platform::localizedString("Trash");
    parts << (m_categories.isEmpty() ? velto::platform::localizedString("No Category") : m_categories.join(QStringLiteral(", ")));
    if (!m_tags.isEmpty())
        parts << QLatin1Char('#') + m_tags.join(QStringLiteral(" #"));
    if (m_lastModif.isValid())
        parts << QLocale().toString(m_lastModif, QLocale::ShortFormat);
    m_view->setText(parts.join(QStringLiteral("  ·  ")));
}

PlainCategorySettings::PlainCategorySettings(Load load, Store store)
    : m_load(std::move(load))
    , m_store(std::move(store))
{
}

PlainCategorySettings::~PlainCategorySettings()
{
    delete m_view;
}

QWidget *PlainCategorySettings::view()
{
    if (!m_view) {
        m_view = new QWidget;
        auto *layout = new QVBoxLayout(m_view);
        layout->addWidget(new QLabel(velto::platform::localizedString("Tags"), m_view));
        m_field = new QLineEdit(m_view);
        layout->addWidget(m_field);
        m_view->resize(300, 80);
    }
    return m_view;
}

void PlainCategorySettings::setupDataWithDocUUID(qint64 uuid)
{
    // Builds the field if needed, as m_field is used below without a check.
    view();
    m_uuid = uuid;
    m_loaded = m_load ? m_load(uuid) : QStringList();
    m_field->setText(m_loaded.join(QStringLiteral(", ")));
}

bool PlainCategorySettings::isDataChnaged() const
{
    // Lists are compared, not text: with a and b loaded, "a,b" is unchanged but "b, a" counts as a
    // change.
    return m_field && splitTags(m_field->text()) != m_loaded;
}

void PlainCategorySettings::saveDocCatsAndTags()
{
    // Until the form has been built there is nothing to save, so stored tags are not replaced by
    // an empty list.
    if (!m_field)
        return;
    m_loaded = splitTags(m_field->text());
    if (m_store)
        m_store(m_uuid, m_loaded);
}
