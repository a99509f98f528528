#pragma once

#include <QString>

// Why an upload failed: the error domain and code the schemes report ("S3", 403; "TencenCOS", 400;
// "HTTP", -1011 for a transport failure) and the text to show.
struct UploadError
{
    QString domain;
    int code = 0;
    QString description;

    QString localizedDescription() const { return description; }
};
