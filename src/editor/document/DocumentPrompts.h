#pragma once

#include "editor/document/DocumentHooks.h"

#include <QUrl>

class QMRZNDocument;
class QWidget;

// The questions a document asks its user when no higher layer registered its own: modal on the
// document's window when it has one.
class DocumentPrompts
{
public:
    // Keep mine / take the disk version / cancel, after the file changed under unsaved edits.
    static DocumentConflictChoice askConflictChoice(QMRZNDocument &document, QWidget *window);
    // Where to save a document whose file is gone; empty when cancelled.
    static QUrl askWhereToSave(QMRZNDocument &document, QWidget *window);
};
