#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks the password of a settings file: twice for an export (both must match and hold at least
// kMinimumLength characters), once for an import. "OK" stays disabled until the entry is
// acceptable; a note says why. The password is kept only in the fields; the dialog clears them
// when it closes.
//
// Threading: main thread.
class SettingsPasswordDialog : public QDialog
{
    Q_OBJECT

public:
    enum Purpose { Export, Import };
    static constexpr int kMinimumLength = 8;

    explicit SettingsPasswordDialog(Purpose purpose, QWidget *parent = nullptr);

    QString password() const { return m_password; }
    QLineEdit *passwordField() const { return m_field; }
    QLineEdit *confirmField() const { return m_confirm; }
    QPushButton *okButton() const { return m_ok; }
    QLabel *noteLabel() const { return m_note; }

    void done(int result) override;

private:
    void update();

    Purpose m_purpose;
    QLineEdit *m_field = nullptr;
    QLineEdit *m_confirm = nullptr;
    QPushButton *m_ok = nullptr;
    QLabel *m_note = nullptr;
    QString m_password;
};
