/*
 * Turns a push button into a field that records one key combination into the user defaults. A
 * click starts recording and pauses the global monitor; keyPressEvent then handles cancelling and
 * clearing, and otherwise checks the key, its modifiers and the owner's veto before storing.
 * m_recording steers all of this, and its guards pair every pause with one resume.
 */
#include "preferences/general/ShortcutRecorder.h"

#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "preferences/general/GlobalShortcutKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

using velto::platform::localizedString;

ShortcutRecorder::ShortcutRecorder(MyPreferences &prfs, const QString &defaultsKey, QWidget *parent)
    : QPushButton(parent), m_prfs(prfs), m_defaultsKey(defaultsKey)
{
    setFocusPolicy(Qt::StrongFocus);
    // A second click cancels and stores nothing.
    connect(this, &QPushButton::clicked, this, [this] { m_recording ? endRecording() : startRecording(); });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Otherwise the monitor would stay paused after the recorder is gone.
    if (m_recording)
        endRecording();
}

std::optional<QKeyCombination> ShortcutRecorder::shortcut() const
{
    return GlobalShortcutKeys::keyForDictionary(m_prfs.store().mapValue(m_defaultsKey));
}

void ShortcutRecorder::refresh()
{
    if (m_recording) {
        setText(localizedString("Type Shortcut"));
        return;
    }
    const std::optional<QKeyCombination> key = shortcut();
    setText(key ? QKeySequence(*key).toString(QKeySequence::NativeText) : localizedString("Record Shortcut"));
}

void ShortcutRecorder::startRecording()
{
    if (m_recording)
        return;
    // Set before the hook and the focus change, so a nested call returns at once.
    m_recording = true;
    if (const auto &pause = GlobalShortcutKeys::hooks().pauseMonitor)
        pause();
    setFocus(Qt::OtherFocusReason);
    refresh();
}

void ShortcutRecorder::endRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    if (const auto &resume = GlobalShortcutKeys::hooks().resumeMonitor)
        resume();
    refresh();
}

// Writes the dictionary, or an invalid value to clear it, before telling anyone, so observers read
// the new state. The monitor is still paused then, since callers end recording afterwards.
void ShortcutRecorder::store(const std::optional<QVariantMap> &dictionary)
{
    if (dictionary)
        m_prfs.store().setMap(m_defaultsKey, *dictionary);
    else
        m_prfs.store().setValue(m_defaultsKey, QVariant());
    // The key is announced like a setting, so every observer of the shortcut follows.
    velto::platform::NotificationCenter::defaultCenter().post(QString(kQMRPreferencesDidChangeNotification), &m_prfs,
                         {{QString(kQMRPreferencesChangedPropertyKey), m_defaultsKey}});
    Q_EMIT shortcutChanged(m_defaultsKey);
}

bool ShortcutRecorder::event(QEvent *event)
{
    // While recording every key is the recorder's, also those that would move the focus or
    // trigger an application shortcut.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        // Qt delivers an accepted override as an ordinary key press, which then reaches
        // keyPressEvent.
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    const int key = event->key();
    // Dropping the keypad flag lets Delete on the keypad count as Delete without modifiers.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        endRecording();
        return;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        store(std::nullopt);
        endRecording();
        return;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
        key == Qt::Key_AltGr || key == Qt::Key_unknown)
        return; // a modifier alone: wait for the key
    const QKeyCombination combination(modifiers, Qt::Key(key));
    const std::optional<QVariantMap> dictionary = GlobalShortcutKeys::dictionaryForKey(combination);
    // A refused key leaves recording on, so the user can try another.
    if (!dictionary) {
        QApplication::beep();
        return;
    }
    const quint64 flags = dictionary->value(QStringLiteral("modifierFlags")).toULongLong();
    const quint16 keyCode = quint16(dictionary->value(QStringLiteral("keyCode")).toUInt());
    // Shift alone does not count. Ctrl+A carries 1<<20 and passes; Shift+A carries only 1<<17 and
    // needs allowsUnusualModifiers, without which it is refused.
    const bool usual = flags & (GlobalShortcutKeys::kControlFlag | GlobalShortcutKeys::kOptionFlag |
                                GlobalShortcutKeys::kCommandFlag);
    if (!usual && !(allowsUnusualModifiers && allowsUnusualModifiers(flags, keyCode))) {
        QApplication::beep();
        return;
    }
    // Asked last, because a refusal can open an alert.
    if (canRecordShortcut && !canRecordShortcut(combination))
        return; // the validator beeped and said why; recording goes on
    store(dictionary);
    endRecording();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    // A sheet opened by the validator takes the focus; recording ends only when the user leaves.
    if (m_recording && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        endRecording();
    QPushButton::focusOutEvent(event);
}
