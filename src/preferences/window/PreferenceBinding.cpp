/*
 * Keeps a control and a setting in step in both directions. Each bind function wraps its getter in
 * a refresh closure, which the constructor runs once and again on matching change notifications,
 * then connects the control's signal to the setter. A control needs its range or rows before it is
 * bound, because the first refresh happens inside the call.
 */
#include "preferences/window/PreferenceBinding.h"

#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>

PreferenceBinding::PreferenceBinding(QObject *control, MyPreferences &prfs, QLatin1String key,
                                     std::function<void()> refresh)
    : QObject(control), m_key(key), m_refresh(std::move(refresh))
{
    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter();
    QPointer<PreferenceBinding> self(this);
    m_observer = velto::platform::ScopedObserver(
        center, center.addObserver(QString(kQMRPreferencesDidChangeNotification), &prfs,
                                   [self](const velto::platform::Notification &note) {
                                       // Changes of other keys leave the control alone; the
                                       // QPointer reads null once the binding is destroyed.
                                       if (self && note.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString() == self->m_key)
                                           self->refresh();
                                   }));
    m_refresh();
}

void PreferenceBinding::refresh()
{
    m_refresh();
}

PreferenceBinding *PreferenceBinding::bindCheckBox(QAbstractButton *box, MyPreferences &prfs, QLatin1String key,
                                                   std::function<bool()> get, std::function<void(bool)> set,
                                                   bool inverted)
{
    box->setCheckable(true);
    auto *binding = new PreferenceBinding(box, prfs, key, [box, get, inverted] {
        // Unblocked, setChecked would emit toggled and send the value back through the setter.
        // With inverted, a stored true gives true != true, so the box is unchecked; unchecking it
        // by hand stores false != true, again true.
        const QSignalBlocker blocker(box);
        box->setChecked(get() != inverted);
    });
    connect(box, &QAbstractButton::toggled, binding, [set, inverted](bool on) { set(on != inverted); });
    return binding;
}

PreferenceBinding *PreferenceBinding::bindSpinBox(QSpinBox *box, MyPreferences &prfs, QLatin1String key,
                                                  std::function<qint64()> get, std::function<void(qint64)> set)
{
    box->setKeyboardTracking(false);
    auto *binding = new PreferenceBinding(box, prfs, key, [box, get] {
        const QSignalBlocker blocker(box);
        // QSpinBox clamps a value outside its range; with signals blocked the clamped number is
        // shown but not written back.
        box->setValue(int(get()));
    });
    connect(box, &QSpinBox::valueChanged, binding, [set](int value) { set(value); });
    return binding;
}

PreferenceBinding *PreferenceBinding::bindComboBox(QComboBox *box, MyPreferences &prfs, QLatin1String key,
                                                   std::function<qint64()> get, std::function<void(qint64)> set)
{
    auto *binding = new PreferenceBinding(box, prfs, key, [box, get] {
        const QSignalBlocker blocker(box);
        // A stored value that no row carries gives index -1, which leaves the combo box without a
        // selection.
        box->setCurrentIndex(box->findData(get()));
    });
    // QComboBox emits activated for the user's choice only, not for setCurrentIndex.
    connect(box, &QComboBox::activated, binding, [box, set](int row) { set(box->itemData(row).toLongLong()); });
    return binding;
}
