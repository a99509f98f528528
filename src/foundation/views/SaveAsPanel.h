#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace velto::foundation {

// A non-native, window-modal save panel for one file type: one "*.<suffix>" filter, the suffix
// added when the user types a bare name, the proposed name preselected. The panel deletes itself
// when closed; the caller connects `fileSelected` and opens it.
QFileDialog *makeSaveAsPanel(QWidget *window, const QString &suffix, const QString &proposedBaseName);

} // namespace velto::foundation
