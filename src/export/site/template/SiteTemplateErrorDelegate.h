#pragma once

#include <QString>

namespace velto::site {

// Receives the errors of a template render, one call per error, in the order they are met.
// Rendering goes on after an error (except when a limit ends it), so the caller decides what an
// error means: the site builder collects them and writes no files once there was one.
class SiteTemplateErrorDelegate
{
public:
    virtual ~SiteTemplateErrorDelegate() = default;
    // `line` is 1-based: the line of the tag at fault, or the last line for errors found at the end.
    virtual void templateError(const QString &message, const QString &templateName, int line) = 0;
};

} // namespace velto::site
