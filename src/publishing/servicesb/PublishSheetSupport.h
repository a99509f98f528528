#pragma once

#include "publishing/records/QMRPublishUpdateData.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QMRBasePublishingWindowController;
class PublishLocalImages;

// What the signed-in service sheets (WordPress.com, Blogger, Yuque, Tumblr) share.
namespace publish_sheet {

// The form values a publish sheet takes from its document: the rendered HTML, the title
// ("untitled" unless the document or its front matter names one), the date (the document's
// creation date unless the front matter gives one) and the tag text (the front matter's tags,
// else a library document's category and tag names, joined with ",").
struct DocumentFields
{
    QString html;
    QString title;
    QDateTime date;
    QString tags;
};
DocumentFields documentFields(QMRBasePublishingWindowController &sheet, quint64 kind);

// The widgets every one of these sheets has, made with their outlet names as object names.
struct CommonForm
{
    QLabel *lbPublishTo = nullptr;
    QLabel *lbPublishURL = nullptr;
    QLineEdit *tbTitle = nullptr;
    QCheckBox *checkboxIsOpenBlogURL = nullptr;
    QCheckBox *checkboxIsUpdate = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

    void make(QMRBasePublishingWindowController *sheet);
    // Busy: the indicator runs and OK is disabled (Cancel stays usable).
    void setBusy(bool busy);
    bool isBusy() const;
    // The update box is shown and on.
    bool isUpdate() const;
    // Shows the update box for the record (ticked, titled with its last publication), or hides it.
    void showUpdate(const QMRPublishUpdateDataPtr &record);
};

// A date picker with the "Today" button beside it, in a row widget.
QWidget *dateRow(QWidget *parent, QDateTimeEdit **picker);

// The date as "yyyy-MM-dd'T'HH:mm:ssZZZ" in the current time zone (2024-05-01T09:30:00+0200).
QString dateWithOffset(const QDateTime &date);
// A JSON id as text: a string as it is, an integer in decimal; empty otherwise.
QString idText(const QJsonValue &value);
// The tokens of a tag field's text, trimmed, without empty ones.
QStringList tags(const QString &text);
// The hash of the upload service, or the empty text without one.
QString uploadServiceHash(const PublishLocalImages &images, const QComboBox *popup);

} // namespace publish_sheet
