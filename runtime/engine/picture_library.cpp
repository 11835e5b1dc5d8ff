/*
 * Loads the library's pictures into a fixed array of RGB32 images, one query per ID in ascending
 * order. Loading stops at the first query failure, missing row, unreadable Folder or undecodable
 * picture. reached_ counts the entries looked at and loaded_ those that succeeded, so a failing
 * entry is present but not loaded.
 */
#include "runtime/engine/picture_library.h"

#include "platform/core/locations.h"
#include "platform/media/sql_database.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarvo {
namespace {
Q_LOGGING_CATEGORY(lcPictures, "tarvo.pictures")
}

QString PictureLibrary::DefaultPath() { return platform::ProgramDirectory() + QStringLiteral("Vistrel.Dat"); }

void PictureLibrary::clear()
{
    pictures_.fill(QImage());
    loaded_ = 0;
    reached_ = 0;
}

int PictureLibrary::load(const QString& path)
{
    // Cleared first, so a failed open leaves every entry empty and both counts at 0.
    clear();
    platform::SqlConnection db(path);
    if (!db.isOpen()) {
        qCWarning(lcPictures) << "picture library cannot be opened:" << db.errorText();
        return 0;
    }
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS PData (ID INTEGER, Folder INTEGER, Ext TEXT, pic BLOB)"));
    for (int id = 0; id < kLibraryPictures; ++id) {
        // Set before the query, so a failure at ID 3 leaves reached_ at 4 and loaded_ at 3.
        reached_ = id + 1;   // this entry now exists as an empty bitmap
        QSqlQuery q = db.query();
        // When an ID has several rows, the first one stored is used.
        q.prepare(QStringLiteral("SELECT Folder, Ext, pic FROM PData WHERE ID = ? ORDER BY rowid LIMIT 1"));
        q.addBindValue(id);
        if (!q.exec()) {
            qCWarning(lcPictures) << "picture library cannot be read at ID" << id << ":" << q.lastError().text();
            break;
        }
        if (!q.next()) {
            // An empty library is the usual one and worth no line.
            if (id > 0)
                qCInfo(lcPictures) << "picture library ends at ID" << id;
            break;
        }
        bool folderOk = false;
        const int folder = q.value(0).toInt(&folderOk);
        if (!folderOk)
            break;
        // A row whose Folder is not 0 keeps an empty picture but still counts as loaded.
        if (folder == 0) {
            const QString ext = q.value(1).toString().toLower();
            const QByteArray bytes = q.value(2).toByteArray();
            QImage image;
            // The extension chooses the decoder: ".bmp" in any case reads as BMP, anything else as
            // JPEG.
            if (!image.loadFromData(bytes, ext == QLatin1String(".bmp") ? "BMP" : "JPEG")) {
                qCWarning(lcPictures) << "picture" << id << "cannot be decoded; library loading stops";
                break;
            }
            pictures_[id] = image.convertToFormat(QImage::Format_RGB32);
        }
        loaded_ = id + 1;
    }
    return loaded_;
}

QImage PictureLibrary::picture(int id) const
{
    if (id < 0 || id >= kLibraryPictures)
        return {};
    return pictures_[id];
}

} // namespace tarvo
