#include "runtime/services/occurrence_form.h"

namespace tarvo {

TOccurrenceFrm::TOccurrenceFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("OccurrenceFrm")); }

} // namespace tarvo
