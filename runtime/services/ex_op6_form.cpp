#include "runtime/services/ex_op6_form.h"

namespace tarvo {

TExOP6Frm::TExOP6Frm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("ExOP6Frm")); }

} // namespace tarvo
