#pragma once

#include <QString>

// Keeps new files from being created in folder while it lives: mode 0500 for a normal user, the
// immutable attribute (chattr) for root, whom modes do not stop. Files already inside stay
// writable in place. isActive() is false where neither works (the test should skip then).
class LockedFolder
{
public:
    explicit LockedFolder(const QString &folder);
    ~LockedFolder();
    bool isActive() const { return m_active; }

private:
    QString m_folder;
    bool m_immutable = false;
    bool m_active = false;
};
