#include "runtime/services/xls_mdb_form.h"

namespace tarvo {

TXlsMdbFrm::TXlsMdbFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("XlsMdbFrm")); }

} // namespace tarvo
