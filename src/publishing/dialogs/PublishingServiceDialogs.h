#pragma once

#include "platform/ArchivableRecord.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <typeinfo>

class QMRPublishingServiceManager;
class QWidget;

// One service dialog as the Publishing preferences pane drives it: empty for a new service,
// filled with the list's own record for an edit, then opened window-modal. A dialog that reports
// its result (tag 11 Cancel, tag 12 OK with the new record) names that notification; one that
// stores its record itself names none and posts kQMRNeedUpdatePreferencesPublishServicesNotification.
class PublishingServiceDialog
{
public:
    virtual ~PublishingServiceDialog() = default;

    virtual QDialog *dialog() = 0;
    virtual void clearServiceData() = 0;
    // Hands the dialog the record to edit; a dialog that edits nothing ignores it.
    virtual void setServiceItem(const velto::platform::ArchivableRecordPtr &item) = 0;
    // The XML-RPC dialog's kind of blog (1 WordPress, 2 MetaWeblog); others ignore it.
    virtual void setBlogType(quint64 type) { Q_UNUSED(type) }
    // The result notification's name; empty for a dialog that stores its own record.
    virtual QString resultNotification() const = 0;
    // The record a result carries under "serviceItem"; null when it carries none.
    virtual velto::platform::ArchivableRecordPtr resultRecord(const QVariant &value) const = 0;
};

// Which dialog serves which service type. The subsystems that build the dialogs register them
// at start-up (the publishing dialogs from registerPublishingServices(), the image-upload ones
// from the application); the pane knows only this table. Types that share one dialog (the
// XML-RPC blogs 10 and 12) register the same kind, and the pane keeps one dialog per kind.
//
// Threading: main thread only.
class PublishingServiceDialogs
{
public:
    // What a factory gets: the pane's window (the dialog's parent) and the publishing list.
    struct Context
    {
        QWidget *parent = nullptr;
        QMRPublishingServiceManager *services = nullptr;
    };
    using Factory = std::function<std::unique_ptr<PublishingServiceDialog>(const Context &context)>;

    // Registers (or with an empty factory, removes) the dialog of a type. `kind` names the dialog;
    // types registered with one kind share one dialog.
    static void registerDialog(quint64 type, const QString &kind, Factory factory);
    static bool hasDialog(quint64 type);
    static QString kindOfType(quint64 type);
    static Factory factoryOfType(quint64 type);
    // Removes every registration (tests).
    static void clear();

    // One line per type: the dialog class `Dialog` (the class is the kind), whose record class
    // is `Record`, reporting by `notification` (empty: it stores its own record).
    template<class Dialog, class Record>
    static void registerDialogClass(quint64 type, const QString &notification = {});
};

// The adapter of a dialog class: uses whichever of setServiceManager, setServiceItem and
// setBlogType the class has.
template<class Dialog, class Record>
class PublishingServiceDialogAdapter : public PublishingServiceDialog
{
public:
    PublishingServiceDialogAdapter(const PublishingServiceDialogs::Context &context, const QString &notification)
        : m_dialog(new Dialog(context.parent)), m_notification(notification)
    {
        if constexpr (requires(Dialog &d, QMRPublishingServiceManager *m) { d.setServiceManager(m); })
            m_dialog->setServiceManager(context.services);
    }
    ~PublishingServiceDialogAdapter() override { delete m_dialog; }

    QDialog *dialog() override { return m_dialog; }
    void clearServiceData() override { m_dialog->clearServiceData(); }
    void setServiceItem(const velto::platform::ArchivableRecordPtr &item) override
    {
        if constexpr (requires(Dialog &d, std::shared_ptr<Record> r) { d.setServiceItem(r); })
            m_dialog->setServiceItem(std::dynamic_pointer_cast<Record>(item));
    }
    void setBlogType(quint64 type) override
    {
        if constexpr (requires(Dialog &d) { d.setBlogType(quint64(0)); })
            m_dialog->setBlogType(type);
        else
            Q_UNUSED(type)
    }
    QString resultNotification() const override { return m_notification; }
    velto::platform::ArchivableRecordPtr resultRecord(const QVariant &value) const override
    {
        if (value.metaType() == QMetaType::fromType<std::shared_ptr<Record>>())
            return value.value<std::shared_ptr<Record>>();
        return velto::platform::archivedRecord<Record>(value);
    }

private:
    QPointer<Dialog> m_dialog;
    QString m_notification;
};

template<class Dialog, class Record>
void PublishingServiceDialogs::registerDialogClass(quint64 type, const QString &notification)
{
    registerDialog(type, QString::fromLatin1(typeid(Dialog).name()),
                   [notification](const Context &context) -> std::unique_ptr<PublishingServiceDialog> {
                       return std::make_unique<PublishingServiceDialogAdapter<Dialog, Record>>(context, notification);
                   });
}
