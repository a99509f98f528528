#pragma once

#include "platform/ScopedObserver.h"

#include <QLatin1String>
#include <QObject>
#include <QString>

#include <functional>

class MyPreferences;
class QAbstractButton;
class QComboBox;
class QSpinBox;

// Ties one control to one setting: a check box (maybe inverted), a spin box (written when editing
// ends, not on every keystroke) or a combo box whose rows carry the stored value as item data.
// The control shows the setting at once and again whenever the settings object announces a
// change of `key` (so a menu that writes the setting is followed); the user's change is written
// through the setter. The binding is a child of the control and lives as long as it.
class PreferenceBinding : public QObject
{
    Q_OBJECT

public:
    static PreferenceBinding *bindCheckBox(QAbstractButton *box, MyPreferences &prfs, QLatin1String key,
                                           std::function<bool()> get, std::function<void(bool)> set,
                                           bool inverted = false);
    static PreferenceBinding *bindSpinBox(QSpinBox *box, MyPreferences &prfs, QLatin1String key,
                                          std::function<qint64()> get, std::function<void(qint64)> set);
    static PreferenceBinding *bindComboBox(QComboBox *box, MyPreferences &prfs, QLatin1String key,
                                           std::function<qint64()> get, std::function<void(qint64)> set);

    // Shows the setting's value in the control.
    void refresh();

private:
    PreferenceBinding(QObject *control, MyPreferences &prfs, QLatin1String key, std::function<void()> refresh);

    QString m_key;
    std::function<void()> m_refresh;
    velto::platform::ScopedObserver m_observer;
};
