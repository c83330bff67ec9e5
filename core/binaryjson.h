#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace ZelkoApp {

// Reads Qt 5's binary JSON representation (what QJsonDocument::toBinaryData() writes) with every
// size and offset checked against the bytes at hand, so damaged or hostile data reads as a null
// document instead of reaching past its end.
class BinaryJson
{
public:
    BinaryJson() = delete;

    // Null unless data is one complete, consistent binary JSON document.
    static QJsonDocument read(const QByteArray &data);
};

} // namespace ZelkoApp
