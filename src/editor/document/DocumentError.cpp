/*
 * Builds document error values: a text key is localised first, then joined with the Cocoa domain
 * and the code, so the ready-made errors carry text fit to show.
 */
#include "editor/document/DocumentError.h"

#include "platform/Localization.h"

DocumentError DocumentError::cocoa(int code, const char *key)
{
    return cocoa(code, velto::platform::localizedString(key));
}

DocumentError DocumentError::cocoa(int code, const QString &text)
{
    return DocumentError{QString::fromLatin1(kCocoaErrorDomain), code, text};
}

DocumentError DocumentError::cannotOpen()
{
    return cocoa(kFileReadCorruptFileError, "Can't open this file!");
}

DocumentError DocumentError::cannotSave()
{
    return cocoa(kFileReadCorruptFileError, "Can't save this file!");
}
