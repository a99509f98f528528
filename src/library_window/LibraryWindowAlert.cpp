/*
 * Routes a pane's alert to its hook or to the shared window alert, not both.
 */
#include "library_window/LibraryWindowAlert.h"

#include "foundation/helpers/QMRCommon.h"

void showLibraryAlert(const LibraryAlert &hook, QWidget *window, const QString &title, const QString &message,
                      bool withCancel, std::function<void(bool ok)> completion)
{
    if (hook) {
        hook(title, message, withCancel, std::move(completion));
        return;
    }
    QMRCommon::showAlertWithTitle(title, message, window, withCancel, [completion](bool ok) {
        // Calling an empty std::function throws, so the test lets callers pass no completion.
        if (completion)
            completion(ok);
    });
}
