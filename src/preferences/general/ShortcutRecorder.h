#pragma once

#include <QKeyCombination>
#include <QPushButton>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class MyPreferences;

// A control that records one global shortcut (one key with modifiers) and stores it in the user
// defaults under its key in the dictionary form of GlobalShortcutKeys. A click starts recording;
// while recording, Escape cancels, Backspace or Delete clears the stored shortcut, a modifier
// alone waits for the key, and any other key ends the recording with that shortcut when the
// recorder's rules and its delegate accept it. The global shortcut monitor is paused while
// recording, so no global shortcut fires meanwhile.
//
// Its own rule: a key needs Control, Alt or Ctrl among its modifiers (Shift alone is not enough)
// unless `allowsUnusualModifiers` answers yes for it.
class ShortcutRecorder : public QPushButton
{
    Q_OBJECT

public:
    ShortcutRecorder(MyPreferences &prfs, const QString &defaultsKey, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    QString defaultsKey() const { return m_defaultsKey; }
    // The stored shortcut, if any.
    std::optional<QKeyCombination> shortcut() const;
    bool isRecording() const { return m_recording; }
    void startRecording();
    void endRecording();
    // Shows the stored value again.
    void refresh();

    // Whether a recorded shortcut may be stored (the pane's validator); accepted when unset.
    std::function<bool(QKeyCombination key)> canRecordShortcut;
    // Whether a key whose modifiers the recorder would refuse may still be recorded.
    std::function<bool(quint64 modifierFlags, quint16 keyCode)> allowsUnusualModifiers;

Q_SIGNALS:
    void shortcutChanged(const QString &defaultsKey);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void store(const std::optional<QVariantMap> &dictionary);

    MyPreferences &m_prfs;
    QString m_defaultsKey;
    bool m_recording = false;
};
