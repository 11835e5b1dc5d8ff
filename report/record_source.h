// Where Tabrix takes a list's rows from: a record buffer file or the alarm file of a runtime's data folder, read
// through the record file readers. Only a file inside a data folder (the program directory's "RunDat" or a run
// directory of a networked runtime) whose name is a buffer or alarm file name is accepted, so a request can
// name no other file.
#pragma once

#include "protocol/record_buffer_files.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarvo::report {

// The folders a request's data file may lie in (canonical paths).
QStringList DataFolders();

class RecordSource {
public:
    // Checks the path and opens nothing yet. Not valid() with error() when the path is refused.
    explicit RecordSource(const QString& path);

    bool valid() const { return kind_.has_value(); }
    const QString& error() const { return error_; }
    records::FileKind kind() const { return *kind_; }
    const QString& path() const { return path_; }

    // Record count; nothing when the file cannot be read or is no record file of its kind (error() then says
    // why).
    std::optional<std::int64_t> count();

    // Reads up to n records from first on (fewer at the file's end) as they stand in the file; nothing when the
    // file cannot be read.
    std::optional<std::vector<records::Bytes>> read(std::int64_t first, std::int64_t n);

private:
    void Refused(const records::RecordFile& file);

    QString path_;
    QString error_;
    std::optional<records::FileKind> kind_;
};

} // namespace tarvo::report
