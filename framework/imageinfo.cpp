/*
 * Copies size, format and readability from the reader's answers.
 */
#include "imageinfo.h"

#include <QImageReader>

namespace Tamo {

ImageInfo::ImageInfo(QImageReader &reader)
    : m_size(reader.size())
    , m_format(QString::fromLatin1(reader.format()))
    , m_supported(reader.canRead())
{
}

} // namespace Tamo
