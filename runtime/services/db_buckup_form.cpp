#include "runtime/services/db_buckup_form.h"

namespace tarvo {

TDbBuckupFrm::TDbBuckupFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("DbBuckupFrm")); }

} // namespace tarvo
