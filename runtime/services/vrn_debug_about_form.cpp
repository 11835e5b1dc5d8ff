#include "runtime/services/vrn_debug_about_form.h"

namespace tarvo {

TVRNDebugAboutFrm::TVRNDebugAboutFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("VRNDebugAboutFrm")); }

void TVRNDebugAboutFrm::SetInstanceNumber(int number)
{
    Tag = number;
    setWindowTitle(QString::number(number));
}

} // namespace tarvo
