#include "runtime/screens/window_ch.h"

namespace tarvo {

TWindowCh::TWindowCh(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("WindowCh")); }

} // namespace tarvo
