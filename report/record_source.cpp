/*
 * Checks a requested path and then counts or reads that record file. The constructor accepts an
 * absolute path only if its name is a buffer or alarm file name, its folder resolves to one of
 * DataFolders(), and it is not a link. On success it stores the resolved path and the file kind;
 * valid() is true just when the kind is set. count() and read() each open a new RecordFile and
 * record the reason in error_ when it fails.
 */
#include "report/record_source.h"

#include "platform/core/locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tarvo::report {

QStringList DataFolders()
{
    QStringList folders;
    // canonicalFilePath() is empty for a folder that does not exist, so absent folders are left
    // out of the list.
    auto add = [&folders](const QString& folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty())
            folders << canonical;
    };
    add(platform::ProgramDirectory() + QStringLiteral("RunDat"));
    for (int instance = 1; instance <= 8; ++instance)
        add(platform::SystemDirectory() + QStringLiteral("/OPNVXr/Run%1").arg(instance));
    return folders;
}

RecordSource::RecordSource(const QString& path) : path_(path)
{
    // "Buffer3.db" and "Buffer10_12345678.db" match; "Buffer0.db", "Buffer13.db" and
    // "Buffer3_123.db" do not.
    static const QRegularExpression bufferName(QStringLiteral("^Buffer([1-9]|1[0-2])(_\\d{8})?\\.db$"));
    const QFileInfo info(path);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        error_ = QStringLiteral("no data file named: \"%1\"").arg(path);
        return;
    }
    const QString name = info.fileName();
    std::optional<records::FileKind> kind;
    if (bufferName.match(name).hasMatch())
        kind = records::FileKind::Buffer;
    else if (name == QLatin1String(records::kAlarmFileName))
        kind = records::FileKind::Alarm;
    if (!kind) {
        error_ = QStringLiteral("\"%1\" is not a record buffer or alarm file").arg(name);
        return;
    }
    // The folder must be a data folder itself, after links are resolved (the file may not exist yet).
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // DataFolders() is rebuilt on each construction, so folders created later are picked up.
    if (folder.isEmpty() || !DataFolders().contains(folder)) {
        error_ = QStringLiteral("\"%1\" is not in a data folder").arg(path);
        return;
    }
    if (info.isSymLink()) {
        error_ = QStringLiteral("\"%1\" is a link").arg(path);
        return;
    }
    // The resolved folder replaces the given one, so later opens follow no link in the folder
    // part.
    path_ = folder + '/' + name;
    // Set last, so any earlier return leaves valid() false.
    kind_ = kind;
}

void RecordSource::Refused(const records::RecordFile& file)
{
    // A file that is there but is no record file of its kind (or no plain file) is refused with the reason.
    error_ = file.Problem().empty()
                 ? QStringLiteral("cannot read \"%1\"").arg(path_)
                 : QStringLiteral("\"%1\" refused: %2").arg(path_, QString::fromStdString(file.Problem()));
}

std::optional<std::int64_t> RecordSource::count()
{
    if (!valid())
        return std::nullopt;
    const records::RecordFile file(QFile::encodeName(path_).toStdString(), *kind_);
    const auto n = file.Count();
    if (!n)
        Refused(file);
    return n;
}

std::optional<std::vector<records::Bytes>> RecordSource::read(std::int64_t first, std::int64_t n)
{
    if (!valid())
        return std::nullopt;
    const records::RecordFile file(QFile::encodeName(path_).toStdString(), *kind_);
    auto range = file.ReadRange(first, n);
    if (!range) {
        Refused(file);
        return std::nullopt;
    }
    // The records are moved out of the range rather than copied.
    return std::move(range->records);
}

} // namespace tarvo::report
