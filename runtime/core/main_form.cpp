#include "runtime/core/main_form.h"

namespace tarvo {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("TARVO For NET V5.60"));
    resize(1044, 479);
}

} // namespace tarvo
