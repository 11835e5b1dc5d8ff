// The runtime's application windows, each once, in their fixed order of creation: the main window first, the user
// window just before the login window, which works on it. The program and the window-text tests make them here,
// over a runtime context and the screen context beside it.
#pragma once

#include "runtime/core/annal_buffer_form.h"
#include "runtime/core/export_hand_over.h"
#include "runtime/core/login_windows.h"
#include "runtime/core/main_form.h"
#include "runtime/core/project_sides.h"
#include "runtime/core/record_lists.h"
#include "runtime/core/service_settings.h"
#include "runtime/core/service_windows.h"
#include "runtime/core/seven_zip_form.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/screen_keyboard.h"
#include "runtime/screens/clock_input_form.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/down_list_form.h"
#include "runtime/screens/list_export.h"
#include "runtime/screens/numeric_key_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/simulate_ker_form.h"
#include "runtime/screens/text_key_form.h"
#include "runtime/screens/window_ch.h"
#include "runtime/services/bwl_form.h"
#include "runtime/services/db_buckup_form.h"
#include "runtime/services/entry_form.h"
#include "runtime/services/ex_op6_form.h"
#include "runtime/services/ip_add_list_form.h"
#include "runtime/services/occurrence_form.h"
#include "runtime/services/run_options_owner.h"
#include "runtime/services/tsc_ctrl_form.h"
#include "runtime/services/user_tab_form.h"
#include "runtime/services/vrn_debug_about_form.h"
#include "runtime/services/xls_mdb_form.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace tarvo {

struct ApplicationWindows final : ProjectWindows, ServiceWindows, SelectedPageList, LoginWindows, ScreenKeyboard,
                                  RecordLists, ServiceSettings, RunOptionsOwner, PageListHandOver,
                                  RecordBufferHost {
    ApplicationWindows(RuntimeContext& context, ScreenContext& screens)
        : mainForm(context), about(context), userTab(context), entry(context, userTab),
          simulateKer(context, &mainForm), numericKey(context), textKey(context), ipAddList(context.settings),
          xlsMdb(context), tscCtrl(context),
          occurrence(context.events), windowCh(screens), annalBuffer(context), exOP6(context), screens_(screens)
    {
    }

    // ProjectWindows.
    void LoadRecordBufferDefinitions() override { annalBuffer.LoadExtendDat(); }
    void RefreshServiceWindows() override
    {
        xlsMdb.FormShow();
        tscCtrl.FormShow();
    }
    void ShowFunctionKeys() override { simulateKer.show(); }

    // ServiceWindows.
    void ShowRecentEvents() override { occurrence.show(); }
    void ShowRecordBuffer() override { annalBuffer.ShowCentredOn(&mainForm); }
    void ShowLookup() override { xlsMdb.show(); }
    void ShowLabels() override { tscCtrl.show(); }
    void ShowRunOptions() override { ipAddList.exec(); }
    void ShowRunMemo() override { bwl.exec(); }
    void ShowExtraction() override { exOP6.exec(); }
    void ShowAbout() override { about.exec(); }
    void AboutContact() override { about.Label5Click(); }
    void AboutHomePage() override { about.Label6Click(); }
    void SetFunctionKeysShown(bool shown) override { simulateKer.setVisible(shown); }

    // LoginWindows.
    void ShowLogin() override { entry.exec(); }
    void ShowUserWindow() override { userTab.exec(); }
    QPixmap LoginGlyph(bool loggedIn) const override
    {
        return loggedIn ? entry.LogoutPicture() : entry.LoginPicture();
    }
    void SetPasswordManagementSwitch(int index) override { userTab.ShowPasswordManagement(index != 0); }

    // ScreenKeyboard: the text keyboard while "软键盘(&K)" is checked.
    std::optional<QString> EditTextOnScreen(const QString& text, bool secret) override
    {
        if (!mainForm.context().settings.SoftKey)
            return std::nullopt;
        return textKey.EditText(text, secret);
    }

    // RecordLists: the record buffer window's buffers; the lists of the full-screen page and of the window page.
    void StopRecording() override { annalBuffer.StopRecording(); }
    int AlarmHistoryListIndex() const override { return screens_.core.pageLists.alarmHistory; }
    void SetListRows(int list, int rows) override
    {
        SetDataListRows(&mainForm, list, rows);
        SetDataListRows(&windowCh, list, rows);
    }

    // ServiceSettings: the lookup, about and run-options windows and the function-key panel show the context's
    // settings; the lookup and run-options windows and the panel edit them there.
    void ShowServiceSettings(const TarvoSettings&) override
    {
        xlsMdb.ShowSettings();
        about.ShowSettings();
        ipAddList.ShowOptions();
        simulateKer.ShowLayout();
    }
    void SetRecordColumnCaptions(const QStringList& captions) override { annalBuffer.SetColumnCaptions(captions); }

    // RunOptionsOwner: the main window's port boxes follow the link mode the window left in the settings.
    void RunOptionsClosed() override { mainForm.ShowLinkMode(); }

    // SelectedPageList: the page list the operator selected last, printed or exported as its own pop-up does.
    QString Hint() const override { return screens_.selectedListHint; }
    void Print() override { P1Click(screens_); }
    void Export() override { OutExcelClick(screens_); }

    // PageListHandOver: a page's list to the report program, or its description to the database window.
    void ExportList(const PageListExport& list) override { HandOverPageList(list); }
    void ShowDatabaseWindow(const QString& description) override
    {
        dbBuckup.SetListDescription(description);
        dbBuckup.exec();
    }

    // RecordBufferHost: the main window's settings, and the report program.
    int DatabaseChoice() override { return mainForm.context().settings.SQL_Model; }
    QStringList RecordCaptions(bool english) override
    {
        const auto& columns = english ? mainForm.context().settings.ColumnEN : mainForm.context().settings.ColumnCH;
        return QStringList(columns.begin(), columns.end());
    }
    void HandOverRecordBuffer(const RecordBufferExport& request) override
    {
        HandOverExport(RecordBufferRequest(request));
    }

    TMainForm mainForm;
    TSevenZipFrm sevenZip;
    TVRNDebugAboutFrm about;
    TUserTabFrm userTab;
    TEntryFrm entry;
    TSimulateKerFrm simulateKer;
    TNumericKeyFrm numericKey;
    TTextKeyFrm textKey;
    TClockInputFrm clockInput;
    TIPaddListFrm ipAddList;
    TBWLFrm bwl;
    TXlsMdbFrm xlsMdb;
    TTSCCtrlFrm tscCtrl;
    TOccurrenceFrm occurrence;
    TWindowCh windowCh;
    TDbBuckupFrm dbBuckup;
    TAnnalBufferFrm annalBuffer;
    TDownListFrm downList;
    TExOP6Frm exOP6;

private:
    ScreenContext& screens_;
};

} // namespace tarvo
