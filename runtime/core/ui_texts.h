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

// What a loading did: whether the file could be read, how many lines were applied, and the path of the line that
// named nothing and ended the loading (empty when every line applied).
struct UiTextsLoad {
    bool read = false;
    int applied = 0;
    QString stoppedAt;
};
UiTextsLoad ApplyUiTexts(const QString& file);

// Writes the texts every application window shows now, in the form LoadUiTexts reads: each named top-level window
// and, recursively, every object it owns (an unnamed one as "Class(n)"). Fields that hold the operator's data (an
// editable line or combo box) are left out, so loading the file never overwrites what was typed. The file is
// written only when there is at least one line; false when nothing was written.
bool SaveUiTexts(const QString& file);

} // namespace tarvo
