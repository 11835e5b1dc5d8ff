// The host list of the run-options window as a small dataset over table Server of UseData.mdb: rows with their
// hidden integer key, a current row, and the states of a data-aware edit (browse, a new row being appended, the
// current row being edited). Posting and deleting go to the database by the key, so they touch exactly one row
// even where two rows carry the same name.
#pragma once

#include "runtime/engine/use_data.h"

#include <QString>
#include <vector>

namespace tarvo {

class ServerDataset {
public:
    enum class State { Browse, Insert, Edit };
    using Row = UseDataDb::ServerRow;

    explicit ServerDataset(UseDataDb db = UseDataDb()) : db_(std::move(db)) {}

    // Reads the table afresh, at its first row, browsing. False (and errorText) when it cannot be read.
    bool Open();

    // The rows as shown: a row being appended is the last one (its key is 0 until posted).
    const std::vector<Row>& rows() const { return rows_; }
    int current() const { return current_; }
    // Moving to another row cancels a pending edit.
    void SetCurrent(int row);
    State state() const { return state_; }

    // A new empty row at the end, current, in the insert state.
    void Append();
    // The current row into editing; false when there is none.
    bool Edit();
    // Field values of the row being appended or edited.
    void SetFields(const QString& ip, const QString& name);
    // Writes the pending row; false (and errorText) when the database refused it: the row stays in editing.
    bool Post();
    void Cancel();
    // Deletes the current row at once; false (and errorText) when it failed.
    bool Delete();

    QString errorText() const { return error_; }

private:
    UseDataDb db_;
    std::vector<Row> rows_;
    int current_ = -1;
    State state_ = State::Browse;
    Row saved_; // the row as it was before an edit
    QString error_;
};

} // namespace tarvo
