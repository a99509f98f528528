#pragma once

#include <QString>

#include <functional>

// Reads a file through the file coordination a cloud-synced folder needs before it can be opened,
// so a file that lives only in the cloud is fetched first. The local form has no cloud files: an
// existing file is not ubiquitous (nothing to coordinate), a missing one cannot be read, and its
// coordinated read fails. Tests give the tree a form of their own to hold a read open.
//
// Main thread: the completion runs on the main thread.
class CloudFileCoordinator
{
public:
    enum class Ubiquity { NotUbiquitous, Ubiquitous, CannotRead };

    virtual ~CloudFileCoordinator() = default;

    virtual Ubiquity ubiquityOfItem(const QString &path) const;
    // Reads the file coordinated (fetching it first when needed); `done` says whether it can be read.
    virtual void coordinateReadingItem(const QString &path, std::function<void(bool readable)> done);
};
