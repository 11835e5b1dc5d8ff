/*
 * Keeps an in-memory copy of table Server's rows together with a current index and an edit state.
 * Open loads the rows, and every other call works on that copy. Append and Edit start a pending
 * change, SetFields fills it, and Post sends it to the database by key, while Cancel undoes it
 * from the copy. Moving to another row, appending and deleting all cancel a pending change first,
 * so at most one row is ever pending. A current index of -1 means there is no row, and every
 * method checks for it before indexing.
 */
#include "runtime/services/server_dataset.h"

namespace tarvo {

bool ServerDataset::Open()
{
    state_ = State::Browse;
    const auto rows = db_.serverRows();
    // On a failed read the copy is emptied rather than left with stale rows.
    if (!rows) {
        rows_.clear();
        current_ = -1;
        error_ = QStringLiteral("UseData.mdb: 表 Server 不能读取");
        return false;
    }
    rows_ = *rows;
    current_ = rows_.empty() ? -1 : 0;
    return true;
}

void ServerDataset::SetCurrent(int row)
{
    // A click on the pending row itself is ignored, so its edit survives.
    if (row == current_ || row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    if (state_ != State::Browse)
        Cancel();
    if (row < static_cast<int>(rows_.size()))
        current_ = row;
}

void ServerDataset::Append()
{
    if (state_ != State::Browse)
        Cancel();
    rows_.push_back(Row{});
    current_ = static_cast<int>(rows_.size()) - 1;
    // saved_ is unused for an insert; Cancel pops the new row instead of restoring it.
    saved_ = Row{};
    state_ = State::Insert;
}

bool ServerDataset::Edit()
{
    // Calling Edit again while a change is pending keeps the snapshot taken by the first call.
    if (state_ != State::Browse)
        return true;
    if (current_ < 0)
        return false;
    saved_ = rows_[static_cast<std::size_t>(current_)];
    state_ = State::Edit;
    return true;
}

void ServerDataset::SetFields(const QString& ip, const QString& name)
{
    if (state_ == State::Browse || current_ < 0)
        return;
    Row& row = rows_[static_cast<std::size_t>(current_)];
    row.ip = ip;
    row.name = name;
}

bool ServerDataset::Post()
{
    if (state_ == State::Browse)
        return true;
    // current_ is valid here because Append and Edit set it before leaving Browse.
    Row& row = rows_[static_cast<std::size_t>(current_)];
    error_.clear();
    if (state_ == State::Insert) {
        const auto id = db_.insertServer(row.ip, row.name, &error_);
        if (!id)
            return false;
        // The key exists only after the insert; until then it is 0.
        row.id = *id;
    } else {
        const int changed = db_.updateServer(row.id, row.ip, row.name, &error_);
        if (changed < 0)
            return false;
        // No changed row means the record is gone from the table. This is reported as failure and
        // the row stays in editing.
        if (changed == 0) {
            error_ = QStringLiteral("该记录已经不存在！");
            return false;
        }
    }
    state_ = State::Browse;
    return true;
}

void ServerDataset::Cancel()
{
    if (state_ == State::Insert) {
        rows_.pop_back();
        // For example, with rows 0..2 and a new row 3 being current, the pop leaves 3 rows and
        // current becomes min(3, 2) = 2.
        current_ = rows_.empty() ? -1 : std::min(current_, static_cast<int>(rows_.size()) - 1);
    } else if (state_ == State::Edit) {
        rows_[static_cast<std::size_t>(current_)] = saved_;
    }
    state_ = State::Browse;
}

bool ServerDataset::Delete()
{
    // An unposted new row is dropped without touching the database.
    if (state_ == State::Insert) {
        Cancel();
        return true;
    }
    if (state_ == State::Edit)
        Cancel();
    if (current_ < 0)
        return false;
    error_.clear();
    if (db_.deleteServer(rows_[static_cast<std::size_t>(current_)].id, &error_) < 0)
        return false;
    rows_.erase(rows_.begin() + current_);
    // For example, deleting row 3 of 4 makes row 2 current. Deleting row 1 keeps index 1, which
    // now holds the next row.
    current_ = rows_.empty() ? -1 : std::min(current_, static_cast<int>(rows_.size()) - 1);
    return true;
}

} // namespace tarvo
