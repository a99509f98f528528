/*
 * Gathers what a publish sheet needs around its request: form values read from the document, the
 * shared widgets with their idle, busy and update states, and conversions of dates, JSON ids and
 * tag text. CommonForm::make() has to run before the form's other methods, because they use the
 * widget pointers it fills. The form has no flags of its own; whether OK is enabled and whether
 * the update box is hidden are its state.
 */
#include "publishing/servicesb/PublishSheetSupport.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/DateFormatter.h"
#include "platform/Localization.h"
#include "publishing/services/ImageUploadServices.h"
#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using velto::platform::localizedString;

namespace publish_sheet {

// Works from the weakest source to the strongest: defaults first, then what rendering and the
// document give, then front matter, which overwrites just the values it really holds. An empty
// front matter title therefore leaves the earlier title standing.
DocumentFields documentFields(QMRBasePublishingWindowController &sheet, quint64 kind)
{
    DocumentFields fields;
    fields.title = QStringLiteral("untitled");
    QMRMarkdownToHTMLInfo info;
    fields.html = sheet.getThePublishHTMLString(kind, &fields.title, &info);
    QMRZNDocument *document = sheet.doc();
    if (document)
        fields.date = document->documentCreateDate();
    if (const auto &matter = sheet.yamlFrontMatter()) {
        if (!matter->title.isEmpty())
            fields.title = matter->title;
        if (matter->date)
            fields.date = *matter->date;
        if (matter->tags && !matter->tags->isEmpty())
            fields.tags = matter->tags->join(QLatin1Char(','));
    }
    // Library names are a fallback, not an addition to front matter tags. Categories come first:
    // category "Work" with tags "a" and "b" gives "Work,a,b".
    if (fields.tags.isEmpty() && document && document->isLibraryDocument())
        fields.tags = (document->libraryDocumentCats() + document->libraryDocumentTags()).join(QLatin1Char(','));
    // Covers a sheet without a document as well as a document without a valid creation date.
    if (!fields.date.isValid())
        fields.date = QDateTime::currentDateTime();
    return fields;
}

void CommonForm::make(QMRBasePublishingWindowController *sheet)
{
    // Returns the widget with its own type, so the result can be assigned to the typed members
    // below.
    auto named = [](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    lbPublishTo = named(new QLabel(sheet), "lbPublishTo");
    lbPublishURL = named(new QLabel(sheet), "lbPublishURL");
    tbTitle = named(new QLineEdit(sheet), "tbTitle");
    checkboxIsOpenBlogURL = named(new QCheckBox(localizedString("Publish/tranPublishedPreview"), sheet), "checkboxIsOpenBlogURL");
    checkboxIsUpdate = named(new QCheckBox(sheet), "checkboxIsUpdate");
    checkboxIsUpdate->hide();
    okButton = named(new QPushButton(localizedString("Publish/tranPublishBtn"), sheet), "okButton");
    okButton->setDefault(true);
    cancelButton = named(new QPushButton(localizedString("Publish/tranCancel"), sheet), "cancelButton");
    publishProgressIndicator = named(new QProgressBar(sheet), "publishProgressIndicator");
    // An empty range makes the bar run without showing a percentage.
    publishProgressIndicator->setRange(0, 0);
    publishProgressIndicator->setMaximumWidth(60);
    publishProgressIndicator->hide();
    // The signal also fires when code changes the tick, so loading the box from the preference may
    // write the same value back.
    QObject::connect(checkboxIsOpenBlogURL, &QCheckBox::toggled, sheet,
                     [sheet](bool on) { sheet->prfs().setIsOpenBlogWhenPublished(on); });
}

void CommonForm::setBusy(bool busy)
{
    publishProgressIndicator->setVisible(busy);
    okButton->setEnabled(!busy);
    cancelButton->setEnabled(true);
}

// Derived from the OK button, so disabling that button for another reason would also read as busy
// and block publishing.
bool CommonForm::isBusy() const
{
    return !okButton->isEnabled();
}

// isHidden() is used because isVisible() would also be false while the sheet itself is not on
// screen.
bool CommonForm::isUpdate() const
{
    return !checkboxIsUpdate->isHidden() && checkboxIsUpdate->isChecked();
}

void CommonForm::showUpdate(const QMRPublishUpdateDataPtr &record)
{
    // Hiding leaves an earlier tick in place, which is why isUpdate() tests for both.
    checkboxIsUpdate->setVisible(record != nullptr);
    if (!record)
        return;
    checkboxIsUpdate->setChecked(true);
    checkboxIsUpdate->setText(
        QMRBasePublishingWindowController::displayUpdateTitleStringByDate(record->lastPublishDate().value_or(QDateTime())));
}

QWidget *dateRow(QWidget *parent, QDateTimeEdit **picker)
{
    auto *row = new QWidget(parent);
    *picker = new QDateTimeEdit(row);
    (*picker)->setObjectName(QStringLiteral("dpPublishDate"));
    (*picker)->setCalendarPopup(true);
    auto *today = new QPushButton(localizedString("Publish/tranPublishDateToday"), row);
    today->setObjectName(QStringLiteral("tranPublishDateToday"));
    // The click handler keeps the widget itself, since the caller's pointer variable may be gone
    // by then.
    QDateTimeEdit *edit = *picker;
    QObject::connect(today, &QPushButton::clicked, edit, [edit] { edit->setDateTime(QDateTime::currentDateTime()); });
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(today);
    return row;
}

QString dateWithOffset(const QDateTime &date)
{
    static const velto::platform::DateFormatter formatter(QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZZZ"));
    return formatter.format(date);
}

QString idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Going through an integer avoids exponent notation: 123456789 formatted as a double would
    // read "1.23457e+08". A fraction is cut, so 12.7 gives "12".
    if (value.isDouble())
        return QString::number(value.toInteger(qint64(value.toDouble())));
    return {};
}

QStringList tags(const QString &text)
{
    QStringList out;
    // For example, " a, ,b" gives "a" and "b".
    for (const QString &tag : text.split(QLatin1Char(','))) {
        if (!tag.trimmed().isEmpty())
            out.append(tag.trimmed());
    }
    return out;
}

QString uploadServiceHash(const PublishLocalImages &images, const QComboBox *popup)
{
    const auto service = images.selectedUploadService(popup);
    const auto services = ImageUploadServices::shared();
    return service && services ? services->imagesUploadServiceHashWithServiceItem(service) : QString();
}

} // namespace publish_sheet
