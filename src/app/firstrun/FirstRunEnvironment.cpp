/*
 * Shows alerts without blocking. showAlert() takes untranslated keys, translates them and passes
 * the texts to `alert` or, when that is empty, to the message box; the answer comes later through
 * `done`.
 */
#include "app/firstrun/FirstRunEnvironment.h"

#include "platform/Localization.h"

#include <QMessageBox>
#include <QPushButton>

using velto::platform::localizedString;

void FirstRunEnvironment::defaultAlertPresenter(QWidget *window, const QString &title, const QString &message,
                                                const QStringList &buttons, std::function<void(int)> done)
{
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QList<QAbstractButton *> made;
    // `made` keeps the caller's order, since the box may arrange its buttons by role on screen.
    for (int i = 0; i < buttons.size(); ++i)
        made << box->addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!made.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton *>(made.first()));
    // With two buttons, a lookup that finds nothing gives 2 - 1 = 1. With no buttons passed,
    // `done` gets -1 if the box's own button ends it.
    QObject::connect(box, &QMessageBox::finished, box, [box, made, done] {
        // Escape or the close button counts as the last button (Cancel where there is one).
        const int index = made.indexOf(box->clickedButton());
        if (done)
            done(index < 0 ? int(made.size()) - 1 : index);
    });
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void FirstRunEnvironment::showAlert(QWidget *window, const QString &title, const QString &message,
                                    const QStringList &buttons, std::function<void(int)> done) const
{
    // Callers must pass keys, not finished texts, and the button order must stay as it is, because
    // `done` reports a position in it.
    QStringList texts;
    for (const QString &button : buttons)
        texts << localizedString(button);
    if (alert)
        alert(window, localizedString(title), localizedString(message), texts, std::move(done));
    else
        defaultAlertPresenter(window, localizedString(title), localizedString(message), texts, std::move(done));
}
