// The run-options window ("系统运行选项"): the host list (table Server of UseData.mdb) with its edit area, and the
// run options kept in TARVO.ini: link mode, the router's forwarding start port, the remote exit through system
// word 8255 with its value, and the record-buffer window's database choice. It shows the options of the settings it
// is given and edits them there as its controls change. Shown modally by the main window.
#pragma once

#include "runtime/services/server_dataset.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tarvo {

class LinkClient;
class RunOptionsOwner;
struct TarvoSettings;

class TIPaddListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TIPaddListFrm(TarvoSettings& settings, QWidget* parent = nullptr, UseDataDb db = UseDataDb());

    // The controls show the options of the settings (also each time the window shows).
    void ShowOptions();
    // The link client whose host shows as "当前连接:" (null: nothing after it).
    void SetLink(const LinkClient* link) { link_ = link; }
    // Told when the window closes (null: no one).
    void SetOwner(RunOptionsOwner* owner) { owner_ = owner; }

    void FormShow();
    void LinkModeChange();
    void InjStopChange();
    void SQL_ModelChange(bool byUser = true);
    void SpeedButton2Click(); // "添加"
    void SpeedButton3Click(); // "修改"
    void SpeedButton1Click(); // "删除"
    void SpeedButton4Click(); // "提交数据"
    void SpeedButton5Click(); // "放弃提交"
    void Button1Click();      // "安装数据文件到 SQL Server"

    bool editing() const { return editState_; }
    const ServerDataset& dataset() const { return dataset_; }

    QLabel* Label1 = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QLineEdit* DBEdit1 = nullptr;
    QLineEdit* DBEdit2 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    QPushButton* SpeedButton5 = nullptr;
    QPushButton* SpeedButton6 = nullptr;
    QComboBox* LinkMode = nullptr;
    QLabel* Label5 = nullptr;        // "远程路由器转发起始端口号:"
    QSpinBox* TCPStartPort = nullptr;
    QComboBox* InjStop = nullptr;
    QLabel* Label7 = nullptr;        // "当$8255等于", before InjStopDV
    QSpinBox* InjStopDV = nullptr;
    QLabel* Label9 = nullptr;        // "系统自动关机", after it
    QComboBox* SQL_Model = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void GoEditState();
    void LeaveEditState();
    void ShowRows();
    void ShowCurrentFields();
    // The options take the values the controls show.
    void TakeOptions();

    TarvoSettings& settings_;
    const LinkClient* link_ = nullptr;
    RunOptionsOwner* owner_ = nullptr;
    ServerDataset dataset_;
    bool editState_ = false;
    bool filling_ = false;
};

} // namespace tarvo
