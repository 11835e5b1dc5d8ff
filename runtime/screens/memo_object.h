// The page's memo boxes (kind 19): a multi-line text box "NewMemo" + slot showing the file "BW_<n>.Txt" of the
// run directory. The box reloads the file whenever its write time changes (a transfer from the server may
// replace it), and an operator with the right to edit saves it on leaving the box or on Enter: the file is
// replaced whole as UTF-16LE and the text goes to the server as a memo message.
#pragma once

#include "protocol/screen_object.h"

#include <QByteArray>
#include <QString>
#include <QTextEdit>
#include <functional>

class QMenu;

namespace tarvo {

class ScreenContext;

// A memo file's text: UTF-16LE after FF FE, byte-swapped UTF-16 after FE FF, UTF-8 after its mark EF BB BF,
// otherwise the ANSI code page.
QString DecodeMemoFile(const QByteArray& bytes);
// A text file the pop-up's "加载文件" loads: read as a memo file, except that a file which is valid UTF-8 and
// holds bytes beyond ASCII is UTF-8 (the usual text file of this system; GBK text is rarely valid UTF-8).
QString DecodeLoadedTextFile(const QByteArray& bytes);
// UTF-16LE with the mark FF FE.
QByteArray EncodeMemoUtf16(const QString& text);
// The pop-up's "导出文件", whatever the file's name: the rich-text box writes a rich-text document. The plain
// memo writes text in the GBK code page, or UTF-16LE with its mark when its last file load was UTF-16 or when
// the text holds a character GBK cannot (every reader of memo and text files takes both forms).
QByteArray EncodeMemoExport(const QString& text, bool rich, bool lastLoadUtf16);
// How the pop-up's load and save commands ask for a file: a file dialog for a text or rich-text file; empty when
// cancelled. The screen context's default.
QString MemoFileDialog(bool save);
// The memo file of memo number n in the run directory: an existing "BW_<n>.Txt" whatever the case of its
// name, else that name.
QString MemoFilePath(const QString& runDirectory, int number);
// The text of a file's write time that tells one version of the file from the next; "NotFileExists" when the
// file is missing.
QString MemoFileStamp(const QString& path);

class TMemoBox final : public QTextEdit {
    Q_OBJECT
public:
    // Memo19Refresh: the box of the memo slot on the page form, its file created from the default text when
    // it does not exist yet.
    TMemoBox(ScreenContext& screens, QWidget* form, PageModel& page, int slot);

    int Tag() const { return number_; }
    bool Rich() const { return rich_; }
    // The stamp of the file version the box last loaded or saved.
    const QString& Hint() const { return hint_; }
    QString FilePath() const;
    bool Modified() const;

    // The 100 ms tick: the visibility condition, and a reload when the file changed. A box the operator has
    // changed and not yet saved keeps the text; the file is loaded once the change is saved or taken back.
    void Refresh();
    // MemoEditExit: saves and sends the text when it was changed. A text over 9,000 UTF-8 bytes is reported
    // and stays changed, so it is saved once it fits.
    void MemoEditExit();
    // The pop-up's commands by item tag (0 undo .. 7 save to a file). A file loaded (6) is a rich-text document
    // or a text file (DecodeLoadedTextFile); a file saved (7) is written by EncodeMemoExport.
    void RunMenuCommand(int tag);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void MemoEditChange();
    void Load();
    void SetLineSpacing();
    bool ShownByCondition() const;
    // The screen context's file dialog; empty when it was cancelled or the memo's page went away meanwhile.
    QString AskForFile(bool save);

    ScreenContext& screens_;
    QWidget* form_;
    const ScreenObject& object_;
    int slot_;
    int number_;
    bool rich_;
    QString hint_;
    bool loading_ = false;
    bool refusalPending_ = false;
    bool lastLoadUtf16_ = false;   // the last file "加载文件" loaded was UTF-16
    bool conditionWarned_ = false;
};

// The memo pop-up ("PopupMenu2") of a page form, made on first use; its commands act on the memo entered last.
QMenu* MemoPopupMenu(QWidget* form);

// Refreshes the memo box of slot on form, if there is one.
void RefreshMemo(QWidget* form, int slot);

} // namespace tarvo
