#include "runtime/services/tsc_ctrl_form.h"

namespace tarvo {

TTSCCtrlFrm::TTSCCtrlFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("TSCCtrlFrm")); }

} // namespace tarvo
