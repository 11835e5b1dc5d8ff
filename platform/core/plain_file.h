// Opening through QFile a file that must be a plain file: a FIFO or a device under the name is refused without
// being waited on (protocol/plain_file.h).
#pragma once

#include <QFile>
#include <QString>

namespace tarvo::platform {

// Opens the file named path into file, for reading, writing or both (mode without flags that create or
// truncate), only when it is a plain file. Qt forgets the name of a file opened so: keep path for messages.
// False with why set when it is missing, not a plain file or cannot be opened; missing then tells a missing
// file from the others.
bool OpenPlainFile(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* why = nullptr,
                   bool* missing = nullptr);

// The whole content of the plain file at path, at most maxBytes of it when maxBytes is not negative. False with
// why (and missing) set as above, or when reading fails.
bool ReadPlainFile(const QString& path, QByteArray& bytes, QString* why = nullptr, bool* missing = nullptr,
                   qint64 maxBytes = -1);

} // namespace tarvo::platform
