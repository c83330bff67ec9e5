#pragma once

#include <QMetaType>
#include <QSize>
#include <QString>

class QImageReader;

namespace Tamo {

// What an image reader tells about an image without decoding it.
class ImageInfo
{
    Q_GADGET
    Q_PROPERTY(QSize size READ size CONSTANT)
    Q_PROPERTY(QString format READ format CONSTANT)
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    // Unknown: size -1 by -1, no format, not supported.
    ImageInfo() = default;
    explicit ImageInfo(QImageReader &reader);

    QSize size() const { return m_size; }
    QString format() const { return m_format; }
    bool supported() const { return m_supported; }

private:
    QSize m_size;
    QString m_format;
    bool m_supported = false;
};

} // namespace Tamo

Q_DECLARE_METATYPE(Tamo::ImageInfo)
