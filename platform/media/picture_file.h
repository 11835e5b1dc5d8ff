// Reading a picture file that must be a plain file (platform/core/plain_file.h): a FIFO or a device under the
// picture's name gives no picture instead of stopping the program.
#pragma once

#include <QImage>
#include <QString>

namespace tarvo::platform {

// The picture in the plain file at path, its format told by its content. A null image with why set when the
// file is missing, not a plain file or not a picture.
QImage ReadPictureFile(const QString& path, QString* why = nullptr);

} // namespace tarvo::platform
