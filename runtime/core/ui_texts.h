// The program's own window texts from a text file (NvxEng.ini, NvxChs.ini): one entry a line, a dotted path from
// an application window through its components to a property, "=" and the value.
#pragma once

#include <QString>

namespace tarvo {

// Applies every line whose value is not blank. A path names a top-level window by object name, then components
// by object name (or "Class(n)", the n-th child of the one before), then the property: "Caption", "Text" or
// "Hint", or "Items.Text" / "Lines.Text" whose value holds the lines joined by "\n". The first line that names
// nothing ends the loading (logged); the lines before it stay applied. False when the file cannot be read.
bool LoadUiTexts(const QString& file);

} // namespace tarvo
