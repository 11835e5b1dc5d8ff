// One import of a workbook into the lookup table, on a thread of its own with a connection of its own to the
// database file. The window and its 100 ms lookups go on meanwhile and read the old rows until the new ones are
// committed whole. Stop, or the end of the object at the end of the run, ends it at its next XML token, row or
// statement, and a wait for another writer's lock at once; what it stored is taken back, so the old rows stay.
#pragma once

#include "runtime/services/lookup_table.h"

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace tarvo {

class LookupImport {
public:
    // Called once, on the import's thread, after its connection is closed.
    using Done = std::function<void(bool imported, const QString& error)>;
    // Called on the import's thread with the rows stored so far, at most once every kProgressMs.
    using Progress = std::function<void(int rows)>;
    static constexpr int kProgressMs = 250;

    // How long the import waits for another connection that writes to the table (a cell edited in the grid, or
    // another program) before it fails.
    static constexpr int kLockWaitMs = 10000;

    LookupImport(const QString& databaseFile, const QString& workbook, const LookupColumns& columns, Done done,
                 Progress progress = {}, int lockWaitMs = kLockWaitMs);
    // Stops the import and waits for its thread, which then ends within a statement's step.
    ~LookupImport();
    LookupImport(const LookupImport&) = delete;
    LookupImport& operator=(const LookupImport&) = delete;

    // Safe from any thread.
    void Stop();

private:
    std::atomic<bool> stop_{false};
    LookupTable table_;   // opened, used and closed on the import's thread only
    std::thread thread_;
};

} // namespace tarvo
