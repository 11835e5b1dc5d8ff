// The record buffer window "记录缓冲区": it owns the record buffers and their 1 s timer (which run whether the
// window shows or not), lists the records of one buffer in either order, clears a buffer and hands a buffer to
// the report program through the export seam.
#pragma once

#include "runtime/engine/annal_buffer.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableView;

namespace tarvo {

// A buffer handed to the report program ("输出Excel" mode E, "报表打印" mode P).
struct RecordBufferExport {
    int buffer = 1;
    QChar mode;
    int languageDigit = 0;   // 0 when the project language is 0, else 1
    QString title;           // "记录缓冲区[记录3]" or "AnnalBuffer[3]"
    QString filePath;        // the buffer's own file, daily or not
    QStringList captions;    // the twelve column captions of the settings in that language
};

// What the record buffer window takes from the program around it: the settings' database choice (shown in the
// caption), the settings' column captions in a language (AnnalCap_EN when english, else AnnalCap_CH), and the
// hand-over of a buffer to the report program.
class RecordBufferHost {
public:
    virtual ~RecordBufferHost() = default;
    virtual int DatabaseChoice() = 0;
    virtual QStringList RecordCaptions(bool english) = 0;
    virtual void HandOverRecordBuffer(const RecordBufferExport& request) = 0;
};

class TAnnalBufferFrm;

// The rows of the record list, supplied on demand (the list holds only a row count).
class RecordListModel final : public QAbstractTableModel {
public:
    explicit RecordListModel(TAnnalBufferFrm& form) : form_(form) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static constexpr int kColumns = 13;
    void SetRows(int rows);
    void SetCaptions(const QStringList& captions);
    void Repaint();

private:
    TAnnalBufferFrm& form_;
    int rows_ = 0;
    QStringList captions_;
    mutable int cachedRow_ = -1;
    mutable QStringList cached_;
};

class TAnnalBufferFrm : public QDialog, private RecordCountDisplay {
    Q_OBJECT
public:
    explicit TAnnalBufferFrm(RuntimeContext& context, QWidget* parent = nullptr);

    AnnalBuffer& Buffers() { return buffers_; }

    // The program around the window. Without it the caption names the local files, an export carries no
    // captions and nothing is handed over (a log line says so).
    void SetHost(RecordBufferHost* host) { host_ = host; }

    // After every project load: the definitions, and the timer and its lamp with them.
    void LoadExtendDat();
    // At the program's close: the record timer stops and its lamp goes out; records still kept for the data
    // folder's lock are tried once more (a log line says how many are lost).
    void StopRecording();
    // Column 0 first ("序号", then the twelve captions).
    void SetColumnCaptions(const QStringList& captions);
    // Shows the window centred on another one.
    void ShowCentredOn(QWidget* owner);

    // Handlers.
    void FormShow();
    void Timer1Timer() { buffers_.Timer1Timer(); }
    void ComboBox1Change();
    void T_ListViewRefreshTimer();
    // Row r of the list: the record index, date, time and the ten words.
    QStringList TntListView1Data(int row);
    void BitBtn2Click();
    void BitBtn1Click(int tag);
    void BitBtn5Click() { close(); }

    // The buffer chosen (1..12) and whether the newest record comes first.
    int ChosenBuffer() const;
    bool NewestFirst() const;
    QString StatusText(int buffer) const;
    int ListRows() const { return model_.rowCount(); }
    bool LampOn() const { return lampOn_; }

    QComboBox* ComboBox1 = nullptr;
    QComboBox* TntComboBox1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn8 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QTableView* TntListView1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Shape1 = nullptr;
    QTimer Timer1;              // 1,000 ms: the record timer
    QTimer KeptRetry;           // 1,000 ms while records are kept for the data folder's lock
    QTimer T_ListViewRefresh;   // 10 ms, once: the list takes the row count in its tag

protected:
    void showEvent(QShowEvent* event) override;

private:
    // RecordCountDisplay: the buffer's panel of the status bar, and the list when it is the buffer chosen; only
    // while the window shows.
    void ShowCount(int buffer, std::int64_t count) override;
    void SetLamp(bool on);

    RuntimeContext& context_;
    RecordBufferHost* host_ = nullptr;
    AnnalBuffer buffers_;
    RecordListModel model_;
    std::array<QLabel*, records::kBufferCount> panels_{};
    int refreshTag_ = 0;
    bool lampOn_ = false;
};

} // namespace tarvo
