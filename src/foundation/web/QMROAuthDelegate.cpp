#include "foundation/web/QMROAuthDelegate.h"

// The delegate has no code of its own; this file gives its meta-object a home.
