#include "runtime/services/lookup_import.h"

namespace tarvo {

LookupImport::LookupImport(const QString& databaseFile, const QString& workbook, const LookupColumns& columns,
                           Done done, int lockWaitMs)
    : table_(databaseFile)
{
    table_.SetLockWaitMs(lockWaitMs);
    thread_ = std::thread([this, workbook, columns, done = std::move(done)] {
        const bool imported = table_.ImportWorkbook(workbook, columns, &stop_, &rows_);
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
