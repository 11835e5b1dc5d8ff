/*
 * Names the dialog SevenZipFrm, the top-level name window text files use.
 */
#include "runtime/core/seven_zip_form.h"

namespace tarvo {

TSevenZipFrm::TSevenZipFrm(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("SevenZipFrm")); }

} // namespace tarvo
