/*
 * Runs the import on a thread started by the constructor, which fills the table from the workbook,
 * reads its error text and closes its connection before done is called; Stop sets the flag the
 * import checks between steps and interrupts its current statement, and the destructor stops it,
 * then joins.
 */
#include "runtime/services/lookup_import.h"

#include <QElapsedTimer>

namespace tarvo {

LookupImport::LookupImport(const QString& databaseFile, const QString& workbook, const LookupColumns& columns,
                           Done done, Progress progress, int lockWaitMs)
    : table_(databaseFile)
{
    table_.SetLockWaitMs(lockWaitMs);
    thread_ = std::thread([this, workbook, columns, done = std::move(done), progress = std::move(progress)] {
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        const auto stored = [&](int rows) {
            // Progress is throttled: a row stored within kProgressMs of the last report is not
            // reported, so a fast import reports about four times a second.
            if (progress && sinceProgress.hasExpired(kProgressMs)) {
                sinceProgress.restart();
                progress(rows);
            }
        };
        const bool imported = table_.ImportWorkbook(workbook, columns, &stop_, stored);
        const QString error = table_.ErrorText();
        table_.Close();
        if (done)
            done(imported, error);
    });
}

LookupImport::~LookupImport()
{
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void LookupImport::Stop()
{
    stop_.store(true, std::memory_order_relaxed);
    table_.Interrupt();
}

} // namespace tarvo
