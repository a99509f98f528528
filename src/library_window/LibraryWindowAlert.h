#pragma once

#include <QString>

#include <functional>

class QWidget;

// An alert of the library window's panes with OK (and Cancel when asked); the completion learns
// whether OK ended it. A pane's hook (tests answer alerts through it) replaces the default
// window-modal alert.
using LibraryAlert = std::function<void(const QString &title, const QString &message, bool withCancel,
                                        std::function<void(bool ok)> completion)>;

void showLibraryAlert(const LibraryAlert &hook, QWidget *window, const QString &title, const QString &message,
                      bool withCancel, std::function<void(bool ok)> completion);
