#include "runtime/screens/simulate_ker_form.h"

namespace tarvo {

TSimulateKerFrm::TSimulateKerFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("SimulateKerFrm")); }

} // namespace tarvo
