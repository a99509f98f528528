#pragma once

#include "editor/textview/QMREditorTextView.h"
#include "editor/textview/QMREditorTextViewDelegate.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QString>

#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << QString(text).replace(u'\n', QLatin1String("\\n")).toStdString() << '"';
}

namespace velto::test {

// Text with its selection written in: "|" is the caret, "«" and "»" enclose a selection.
void setMarkedText(QPlainTextEdit &edit, const QString &marked);
QString markedText(const QPlainTextEdit &edit);

// The editor's handling of Tab, Return and Backspace as the editor controller wires it: list,
// quote and indentation continuation on Return, indent or tab stops on Tab, indentation and
// numbered items on Backspace.
class EditorKeyRules : public QMREditorTextViewDelegate
{
public:
    bool textViewShouldInsertTab(QMREditorTextView *textView) override;
    bool textViewShouldInsertNewline(QMREditorTextView *textView) override;
    bool textViewShouldDeleteBackward(QMREditorTextView *textView) override;
};

// A text view over settings in a fresh temporary store, with the key rules installed, sized and
// shown offscreen.
struct TextViewFixture {
    TextViewFixture();
    ~TextViewFixture();

    std::unique_ptr<velto::platform::UserDefaults> store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    std::unique_ptr<MyPreferences> preferences;
    EditorKeyRules keyRules;
    std::unique_ptr<QMREditorTextView> view;
};

} // namespace velto::test
