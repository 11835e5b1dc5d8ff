#include "runtime/core/annal_buffer_form.h"

namespace tarvo {

TAnnalBufferFrm::TAnnalBufferFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("AnnalBufferFrm")); }

} // namespace tarvo
