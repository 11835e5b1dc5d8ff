/*
 * Opens the path only through OpenPlainFile, then lets QImageReader tell the format from the
 * file's bytes rather than its suffix. A failed decode sets why to the reader's error.
 */
#include "platform/media/picture_file.h"

#include "platform/core/plain_file.h"

#include <QImageReader>

namespace tarvo::platform {

QImage ReadPictureFile(const QString& path, QString* why)
{
    QFile file;
    if (!OpenPlainFile(file, path, QIODevice::ReadOnly, why))
        return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    QImage picture = reader.read();
    if (picture.isNull() && why)
        *why = reader.errorString();
    return picture;
}

} // namespace tarvo::platform
