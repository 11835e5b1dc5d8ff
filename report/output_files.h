// Where Tabrix puts what it writes and what it takes in besides the request: workbooks and PDFs in the user's
// documents under a name made from the title, the page picture in one private exchange folder, the logo in the
// program directory; and how the program runs (unattended or not, its memory kept for the next page).
#pragma once

#include <QString>

namespace tarvo::report {

// A file name made from a title: no folder separators, control or reserved characters, no leading dot, at most
// 60 characters; "Export" when nothing is left.
QString SafeFileStem(const QString& title);
// A path in the documents folder (created when missing) for the title with the suffix (".xlsx", ".pdf") that
// names no existing file: "title.xlsx", "title (2).xlsx", ... Empty when the folder cannot be made.
QString NewDocumentPath(const QString& title, const QString& suffix);
// The box that tells where a workbook or a PDF was written: "已输出到 <path>", in English "Written to <path>".
QString WrittenMessage(int languageDigit, const QString& path);
// The logo of the reports: the program directory's "Tabrix.JPG".
QString LogoPath();
// Writing a PDF compresses each page through two buffers of 16 MB made afresh for it; the C library would map them
// from the system and give them back for every page, which costs more than the page itself (only the little of
// them that is written is ever touched). Called once at the program's start: such buffers then come from the
// program's own heap and stay there for the next page.
void KeepFreedMemory();
// True when Tabrix runs without anyone at the screen (TARVO_TABRIX_UNATTENDED=1): the job runs as if "OK" had
// been pressed, printing writes a PDF, and nothing is opened on the desktop.
bool Unattended();

} // namespace tarvo::report
