#include "runtime/services/bwl_form.h"

namespace tarvo {

TBWLFrm::TBWLFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("BWLFrm")); }

} // namespace tarvo
