#pragma once

#include <QString>
#include <QStringList>

// A fake xdg-open, first on PATH, that records every address handed to the system. Install it
// before the first hand-over: Qt keeps the opener it found.
namespace FakeOpener {

// Writes the fake into a new private folder below parentFolder and puts it first on PATH.
void install(const QString &parentFolder);
// What was handed over so far, one entry per call, oldest first.
QStringList opened();
void clear();

} // namespace FakeOpener
