#include "runtime/screens/text_key_form.h"

namespace tarvo {

TTextKeyFrm::TTextKeyFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("TextKeyFrm")); }

} // namespace tarvo
