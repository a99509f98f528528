#pragma once

#include <QString>

#include <optional>

// The heading a clicked library link asked for, handed to the editor that shows the document:
// the decoded heading identifier, none when the link's fragment was empty.
class QMRLinkFragmentItem
{
public:
    std::optional<QString> titleID;
};
