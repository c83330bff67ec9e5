#pragma once

#include <QString>

// The folders in which the application keeps its files.
class Paths
{
public:
    static QString data();
    static QString data(const QString &name);
    static QString cache();
    static QString cache(const QString &name);
    static QString kivo(const QString &id);
    static QString temp(const QString &name);
    static QString external();
    static QString sdCard();
    static QString sdCard(const QString &name);
    static QString user(const QString &name);

    // The user's private temporary folder: "<temporary location>/brisa-<uid>", owned by the user,
    // mode 0700 and no symlink; when that cannot be had, "<cache location>/tmp" with the same checks.
    static QString tempRoot();

    // Makes the folders and empties the external folder; called once at start.
    static void ensurePaths();

    // True when path names one plain segment (no separator, not "." or "..", not empty).
    static bool isSafeSegment(const QString &segment);
    // True when path lies strictly inside root (both made absolute and clean; symlinks resolved
    // where they exist).
    static bool isStrictlyInside(const QString &path, const QString &root);
    // Removes path recursively only when it lies strictly inside root.
    static bool removeRecursivelyInside(const QString &path, const QString &root);

private:
    static QString joined(const QString &location, const QString &name);
};
