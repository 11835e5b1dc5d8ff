/*
 * Builds the page's data lists. It reads a list slot's parameter texts into a definition: its
 * columns, captions, data file and description. That definition goes into a table model that holds
 * only a row count and reads rows when the view asks for them, shown in a table view whose rows
 * all have one height. HistoryDataCreate makes the view, registers it with the page's list indexes
 * and sets or requests its first row count; SetDataListRows later finds views by their object name
 * "MyList" + n. Focusing a view copies its hint and pointer into the screen context, and the
 * shared pop-up menu's commands hand that description to the report program or the database
 * window.
 */
#include "runtime/screens/data_lists.h"

#include "platform/media/notifier.h"
#include "runtime/engine/annal_buffer.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/list_export.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"

#include <QAction>
#include <QDebug>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace tarvo {

namespace {

// Recipe records lie in this register area, kRecipeWords words each, so record r starts at word r
// * 31; words 25..30 hold its time stamp.
constexpr int kRecipeArea = 15;
constexpr int kRecipeWords = 31;
// The row cache of a list is dropped whole once it holds this many rows.
constexpr int kCachedRows = 512;

// Ends every line of a list's description, the last line included.
const QString kLineEnd = QStringLiteral("\r\n");

// The list's parameter texts P1..P66 (entries 1.. of the slot's block); an entry outside the table is empty.
class ListTexts {
public:
    // Entry k of the table for parameter text P(k) is base_ + k.
    ListTexts(const ShortTextTable& texts, int slot) : texts_(texts), base_(ListTextBase(slot)) {}
    std::string_view Bytes(int k) const
    {
        const int e = base_ + k;
        return texts_.Valid(e) ? texts_[e].View() : std::string_view();
    }
    QString Latin(int k) const
    {
        const std::string_view b = Bytes(k);
        // Each byte becomes one character, so character positions used by Digits and Hex count
        // bytes.
        return QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size()));
    }
    int Hex(int k, int start, int length) const { return HexTextToInt(Latin(k), start, length); }
    // Characters start.. (from 1) of P(k) as they stand.
    QString Digits(int k, int start, int length) const { return Latin(k).mid(start - 1, length); }

private:
    const ShortTextTable& texts_;
    int base_;
};

// A column caption for language 0..3: the language-1 or -2 text, or a line of Language3.bin / Language4.bin.
QString Caption(const ScreenContext& screens, const ListTexts& p, int language, int text1, int numbers)
{
    // Languages 0 and 1 decode P(text1 + language) with that language's UTF-8 flag. Languages 2
    // and 3 read a four-hex-digit line number from P(numbers), characters 1..4 for language 2 and
    // 5..8 for language 3, and fetch that line of language file 3 or 4. Example: language 3 with
    // numbers 50 reads Hex(50, 5, 4).
    if (language <= 1) {
        const std::string_view bytes = p.Bytes(text1 + language);
        return ProjectTextToUnicode(bytes, screens.core.header.utf8Texts(language));
    }
    const int line = p.Hex(numbers, language == 2 ? 1 : 5, 4);
    const ScreenEnvironment& env = screens.environment;
    return env.LanguageLine(language + 1, line);
}

// Zero-padded decimal, e.g. Pad(7, 2) gives "07"; the width is a minimum, so a wider value is not
// cut.
QString Pad(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

QString FileNameLine(const QString& path) { return QStringLiteral("FileName:") + path + QLatin1Char(';'); }

QString BufferPath(const ScreenContext& screens, int buffer)
{
    // Without record buffers in the environment the path is still made from the data directory, so
    // the definition always has a file.
    if (AnnalBuffer* records = screens.environment.recordBuffers)
        return records->BufferFilePath(buffer);
    return screens.core.state.DataDirectory + QString::fromLatin1(records::BufferFileName(buffer).c_str());
}

QString AlarmPath(const ScreenContext& screens)
{
    if (AnnalBuffer* records = screens.environment.recordBuffers)
        return records->AlarmFilePath();
    return screens.core.state.DataDirectory + QString::fromLatin1(records::kAlarmFileName);
}

// Code 1 centres, code 2 right-aligns and every other code, 0 included, left-aligns; all are
// vertically centred.
Qt::Alignment AlignmentOf(int code)
{
    switch (code) {
    case 1: return Qt::AlignHCenter | Qt::AlignVCenter;
    case 2: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

QString RecipeStampText(int code, int hour, int minute, int second, int year, int month, int day)
{
    const QString hm = Pad(hour, 2) + QLatin1Char(':') + Pad(minute, 2);
    const QString hms = hm + QLatin1Char(':') + Pad(second, 2);
    const QString md = Pad(month, 2) + QLatin1Char('-') + Pad(day, 2);
    const QString ymd = Pad(year, 4) + QLatin1Char('-') + md;
    // Example: code 2 with day 3, hour 9 and minute 5 gives "03 09:05".
    switch (code) {
    case 0: return hm;
    case 1: return hms;
    case 2: return Pad(day, 2) + QLatin1Char(' ') + hm;
    case 3: return Pad(day, 2) + QLatin1Char(' ') + hms;
    case 4: return md + QLatin1Char(' ') + hm;
    case 5: return md + QLatin1Char(' ') + hms;
    case 6: return ymd + QLatin1Char(' ') + hm;
    case 7: return ymd + QLatin1Char(' ') + hms;
    default: return {};
    }
}

std::uint32_t DataListDefinition::FontColour() const
{
    // A list with no columns takes colour 0 here and so gets font colour 1.
    const std::uint32_t first = columns.empty() ? 0 : columns.front().colour;
    // Colour 0 becomes 1 and any other colour drops by one, e.g. 0x0000FF gives 0x0000FE.
    return first > 0 ? first - 1 : first + 1;
}

// Besides filling the definition it writes into the screen object: it clears Text1, sets Address
// from P1 characters 5..8, Flag1 for record lists, Word1 and Word2 for recipe lists and Word3 for
// alarm lists. Captions are read once in the language current at creation.
DataListDefinition ReadDataListDefinition(const ScreenContext& screens, ScreenObject& o, int slot,
                                          const ShortTextTable& texts)
{
    const ListTexts p(texts, slot);
    const int language = screens.core.CurrentLanguage();
    DataListDefinition d;
    d.kind = o.Kind;
    d.slot = slot;
    d.list = slot - kFirstListSlot;
    // One hex digit at P1 character 14; the view clamps it to 0..14.
    d.fontCode = p.Hex(1, 14, 1);
    o.Text1.Clear();
    o.Address = static_cast<std::uint16_t>(p.Hex(1, 5, 4));
    // All 66 texts are kept so the hand-over can pass them on as read.
    for (int k = 1; k <= 66; ++k)
        d.parameters << p.Latin(k);
    QStringList lines;
    if (o.Kind == skBufferList) {
        // AreaFormat counts buffers from 0 and buffer numbers start at 1: AreaFormat 0 gives
        // buffer 1.
        d.buffer = o.AreaFormat + 1;
        d.dataFile = BufferPath(screens, d.buffer);
        lines << FileNameLine(d.dataFile);
        // Which columns show and how they format a record: the same reading the report program makes of the
        // column definitions the list hands over.
        d.cells = records::ReadBufferListColumns([&p](int k) { return p.Bytes(k); });
        o.Flag1 = d.cells.timeShown ? 1 : 0;
        for (const records::BufferListColumn& column : d.cells.columns) {
            // Source 1 is the time column: caption from P3/P4 or a line number in P50, colour from
            // P5 characters 2..7, width 8..11, alignment 12. Its colour and width digits and its
            // caption go into the description.
            if (column.source == 1) {
                ListColumn time{Caption(screens, p, language, 3, 50), std::uint32_t(p.Hex(5, 2, 6)), p.Hex(5, 8, 4),
                                p.Hex(5, 12, 1)};
                lines << p.Digits(5, 2, 6) << p.Digits(5, 8, 4) << time.caption;
                d.columns.push_back(time);
                continue;
            }
            const int j = column.source;
            // Any other source j takes its caption from P(3j)/P(3j+1) or P(j + 49) and its colour,
            // width and alignment from P(3j + 2) characters 9..14, 15..18 and 19. Example: j = 2
            // uses P6/P7 or P51 and P8. Only the caption goes into the description.
            const int def = 3 * j + 2;
            ListColumn c{Caption(screens, p, language, 3 * j, j + 49), std::uint32_t(p.Hex(def, 9, 6)), p.Hex(def, 15, 4),
                         p.Hex(def, 19, 1)};
            lines << c.caption;
            d.columns.push_back(c);
        }
    } else {
        // Colour, width and alignment of the three columns: (text, colour start, width start, alignment start).
        struct Place { int text, colour, width, align; };
        const bool recipe = o.Kind == skRecipeList;
        // The second and third alarm columns read the same character positions, but of P8 and P11
        // respectively.
        const std::array<Place, 3> places = recipe
            ? std::array<Place, 3>{{{5, 6, 12, 16}, {8, 7, 13, 17}, {11, 2, 8, 12}}}
            : std::array<Place, 3>{{{5, 2, 8, 12}, {8, 5, 11, 15}, {11, 5, 11, 15}}};
        if (recipe) {
            // Word1 (P1 characters 1..4) is the recipe row count, and Word2 (P11 character 1) the
            // stamp format passed to RecipeStampText.
            o.Word1 = static_cast<std::uint16_t>(p.Hex(1, 1, 4));
            o.Word2 = static_cast<std::uint16_t>(p.Hex(11, 1, 1));
            d.recipeRows = o.Word1;
            d.stampFormat = o.Word2;
        } else {
            // Both alarm history and standing-alarm lists name the alarm file.
            d.dataFile = AlarmPath(screens);
            lines << FileNameLine(d.dataFile);
            o.Word3 = static_cast<std::uint16_t>(p.Hex(1, 20, 4));
        }
        QStringList captions;
        for (int k = 1; k <= 3; ++k) {
            const Place& at = places[static_cast<std::size_t>(k - 1)];
            // Column k takes its caption from P(3k)/P(3k+1) or a line number in P(k + 19): column
            // 1 uses P3/P4 or P20.
            ListColumn c{Caption(screens, p, language, 3 * k, k + 19), std::uint32_t(p.Hex(at.text, at.colour, 6)),
                         p.Hex(at.text, at.width, 4), p.Hex(at.text, at.align, 1)};
            lines << p.Digits(at.text, at.colour, 6) << p.Digits(at.text, at.width, 4);
            captions << c.caption;
            d.columns.push_back(c);
        }
        // For these kinds the description runs: file line (alarm lists only), colour and width
        // digits of each column, then the three captions.
        lines << captions;
    }
    for (const QString& line : lines)
        d.description += line + kLineEnd;
    return d;
}

// ---- the model -----------------------------------------------------------------------------------------------

DataListModel::DataListModel(ScreenContext& screens, DataListDefinition definition, QObject* parent)
    : QAbstractTableModel(parent), screens_(screens), def_(std::move(definition))
{
}

int DataListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(def_.columns.size());
}

// A reset makes the view ask again for every visible row; a negative count gives 0 rows. The cache
// is dropped because rows map to records from the newest end, so the same row shows another record
// once the count changes.
void DataListModel::SetRows(int rows)
{
    beginResetModel();
    rows_ = std::max(rows, 0);
    cache_.clear();
    endResetModel();
}

QStringList DataListModel::Row(int row) const
{
    // An out-of-range row gives no cells, and data() then returns an empty value.
    if (row < 0 || row >= rows_)
        return {};
    // Record and alarm rows come from the files; they are kept until the count changes.
    const bool cached = def_.kind == skBufferList || def_.kind == skAlarmHistoryList;
    if (cached) {
        const auto it = cache_.constFind(row);
        if (it != cache_.constEnd())
            return *it;
    }
    QStringList cells = ReadRow(row);
    // Short rows are padded so that every column index has a cell.
    while (cells.size() < columnCount())
        cells << QString();
    if (cached) {
        // A full cache is cleared whole before the insert, so it never holds more than kCachedRows
        // rows.
        if (cache_.size() >= kCachedRows)
            cache_.clear();
        cache_.insert(row, cells);
    }
    return cells;
}

QStringList DataListModel::ReadRow(int r) const
{
    QStringList cells;
    AnnalBuffer* records = screens_.environment.recordBuffers;
    switch (def_.kind) {
    case skBufferList: {
        if (!records)
            return cells;
        // The newest record is the top row; a failed read leaves the texts of the last one read.
        records->Buffer_GetDispInfo(def_.buffer, std::int64_t(rows_) - r - 1);
        const BufferDisplay& disp = records->BufferDisp();
        for (const std::string& cell : records::BufferListCells(disp.stamp, disp.words, def_.cells))
            cells << QString::fromStdString(cell);
        return cells;
    }
    case skRecipeList: {
        // The first cell is the row number, counted from 0.
        cells << QString::number(r);
        const int at = r * kRecipeWords;
        if (!screens_.core.registers.validRange(kRecipeArea, at, kRecipeWords))
            return cells;   // beyond the recipe area: no recipe record
        auto word = [&](int k) { return int(screens_.core.registers.get(kRecipeArea, at + k)); };
        // A year outside 2000..2999 marks the record blank and it is shown as "Blank_r"; rows from
        // 1000 up get an empty name.
        const int year = word(28);
        QString name;
        if (r < 1000)
            name = year < 2000 || year > 2999 ? QStringLiteral("Blank_%1").arg(r)
                                              : ReadRegisterText(screens_.core.registers, kRecipeArea, at, 26);
        cells << name << RecipeStampText(def_.stampFormat, word(25), word(26), word(27), year, word(29), word(30));
        return cells;
    }
    case skAlarmHistoryList: {
        if (!records)
            return cells;
        // The same newest-first mapping as for record rows.
        records->Alarm_GetDispInfo(std::int64_t(rows_) - r - 1);
        const AlarmDisplay& disp = records->AlarmDisp();
        cells << disp.time << disp.number << disp.text;
        return cells;
    }
    case skAlarmList: {
        const ScreenEnvironment& env = screens_.environment;
        // With no current alarm every row stays empty, whatever the count.
        if (env.CurrentAlarmNumber() <= 0)
            return cells;
        const std::vector<ActiveAlarm>& alarms = env.alarms->ActiveAlarmList();
        // The last entry of the active list is row 0.
        const int i = rows_ - r - 1;
        if (i < 0 || i >= static_cast<int>(alarms.size()))
            return cells;
        const ActiveAlarm& a = alarms[static_cast<std::size_t>(i)];
        cells << Pad(a.hour, 2) + QLatin1Char(':') + Pad(a.minute, 2) + QLatin1Char(':') + Pad(a.second, 2)
              << QString::number(a.number);
        const ProjectLanguageTexts& texts = screens_.core.texts;
        const int line = a.number + texts.alarmBlockLength() * screens_.core.CurrentLanguage();
        cells << (line >= 0 && line < texts.alarmLines().size() ? texts.alarmLines().at(line) : QString());
        return cells;
    }
    default:
        return cells;
    }
}

QVariant DataListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount())
        return {};
    const std::size_t c = static_cast<std::size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        // Each cell request reads its whole row; for record and alarm history lists the cache
        // makes this cheap after the first cell.
        return Row(index.row()).value(index.column());
    case Qt::ForegroundRole:
        // The caption column keeps the list's font colour; each sub-item k takes shown column k + 1's colour.
        return ProjectColor(c == 0 ? def_.FontColour() : def_.columns[c].colour);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(AlignmentOf(def_.columns[c].alignment));
    default:
        return {};
    }
}

QVariant DataListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal sections have captions; the vertical header is hidden.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return def_.columns[static_cast<std::size_t>(section)].caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(AlignmentOf(def_.columns[static_cast<std::size_t>(section)].alignment));
    return {};
}

// ---- the view --------------------------------------------------------------------------------------------------

TDataListView::TDataListView(ScreenContext& screens, DataListDefinition definition, QWidget* form)
    : QTableView(form), screens_(screens)
{
    // SetDataListRows finds the view by this name.
    setObjectName(QStringLiteral("MyList") + QString::number(definition.list));
    hint_ = definition.description;
    // Example: slot 140 with three shown columns gives 140 × 65536 + 3 = 9175043.
    tag_ = definition.slot * 65536 + static_cast<int>(definition.columns.size());
    setProperty("Tag", tag_);
    // Taken before the definition is moved into the model.
    const std::uint32_t fontColour = definition.FontColour();
    const int fontCode = definition.fontCode;
    model_ = new DataListModel(screens, std::move(definition), this);
    setModel(model_);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    setFont(PageObjectFont(screens, std::clamp(fontCode, 0, 14)));
    // Rows of one height: the view never measures rows, so a list of a hundred thousand records opens at once.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Set after setFont so the height follows the list's font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    QPalette pal = palette();
    // The palette text colour is the font colour; the model's ForegroundRole gives each cell its
    // colour.
    pal.setColor(QPalette::Text, ProjectColor(fontColour));
    setPalette(pal);
    const auto& columns = model_->Definition().columns;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        setColumnWidth(i, std::max(columns[static_cast<std::size_t>(i)].width - 1, 0));
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu lambda holds the screen context by reference, so the context must outlive the view;
    // the menu opens at the click point mapped from the viewport.
    connect(this, &QWidget::customContextMenuRequested, this, [this, form](const QPoint& at) {
        if (QMenu* menu = DataListPopupMenu(screens_, form))
            menu->popup(viewport()->mapToGlobal(at));
    });
}

void TDataListView::focusInEvent(QFocusEvent* event)
{
    // The menu commands act on whichever list last took the focus.
    screens_.selectedListHint = hint_;
    screens_.enteredList = this;
    QTableView::focusInEvent(event);
}

TDataListView* HistoryDataCreate(ScreenContext& screens, QWidget* form, PageModel& page, int slot)
{
    // A slot outside kFirstListSlot..kScreenObjectSlots - 1 gives no view.
    if (slot < kFirstListSlot || slot >= kScreenObjectSlots)
        return nullptr;
    ScreenObject& o = page.Objects[static_cast<std::size_t>(slot)];
    DataListDefinition d = ReadDataListDefinition(screens, o, slot, page.ShortTexts);
    // Copied before the definition is moved into the view.
    const int kind = d.kind;
    const int list = d.list;
    const int buffer = d.buffer;
    const int recipeRows = d.recipeRows;
    auto* view = new TDataListView(screens, std::move(d), form);
    // Makes the form's menu now; later calls return the same one.
    DataListPopupMenu(screens, form);
    view->setGeometry(o.Left, o.Top, o.Width, o.Height);
    QPalette pal = view->palette();
    // The object's Color1 fills the list background.
    pal.setColor(QPalette::Base, ProjectColor(o.Color1));
    view->setPalette(pal);
    view->show();

    AnnalBuffer* records = screens.environment.recordBuffers;
    switch (kind) {
    case skBufferList:
        screens.core.pageLists.AddBufferList(list);
        // Counting publishes the count, and the main window gives it to the list.
        if (records && buffer >= 1 && buffer <= records::kBufferCount)
            records->AnnalsBuffer_Append(buffer | 0x20);
        else
            qWarning().noquote() << "record list" << list << "names record buffer" << buffer << "of 1..12; it stays empty";
        break;
    case skRecipeList:
        // Recipe lists get their row count directly from Word1.
        view->Model().SetRows(recipeRows);
        break;
    case skAlarmHistoryList:
        screens.core.pageLists.alarmHistory = list;
        if (records)
            records->Alarm_Append(0);
        break;
    case skAlarmList:
        screens.core.pageLists.standingAlarm = list;
        if (const AlarmScan* alarms = screens.environment.alarms)
            view->Model().SetRows(static_cast<int>(alarms->ActiveAlarmList().size()));
        break;
    default:
        break;
    }
    return view;
}

void SetDataListRows(QWidget* root, int list, int rows)
{
    if (!root)
        return;
    const QString name = QStringLiteral("MyList") + QString::number(list);
    // Every matching view below root, at any depth, gets the count.
    for (TDataListView* view : root->findChildren<TDataListView*>(name))
        view->Model().SetRows(rows);
}

// ---- the pop-up menu -------------------------------------------------------------------------------------------

QMenu* DataListPopupMenu(ScreenContext& screens, QWidget* form)
{
    if (!form)
        return nullptr;
    // Only direct children of the form are searched, so each form carries one menu and reuses it.
    if (auto* menu = form->findChild<QMenu*>(QStringLiteral("PopupMenu1"), Qt::FindDirectChildrenOnly))
        return menu;
    auto* menu = new QMenu(form);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [menu](const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto separator = [menu](const char* name) { menu->addSeparator()->setObjectName(QString::fromLatin1(name)); };
    // The command lambdas hold the screen context by reference, so it must outlive the form's
    // menu.
    QObject::connect(item("W2", QStringLiteral("数据库管理...(&D)")), &QAction::triggered, menu, [&screens] { W2Click(screens); });
    separator("N6");
    QObject::connect(item("OutExcel", QStringLiteral("输出Excel ...(&E)")), &QAction::triggered, form,
                     [&screens] { OutExcelClick(screens); });
    separator("N2");
    QObject::connect(item("P1", QStringLiteral("打印...(&P)")), &QAction::triggered, form, [&screens] { P1Click(screens); });
    return menu;
}

namespace {

void HandOverList(ScreenContext& screens, QChar mode)
{
    PageListExport request;
    request.mode = mode;
    // Any language other than 0 gives digit 1, so languages 1..3 all take the title from Caption2.
    request.languageDigit = screens.core.CurrentLanguage() != 0 ? 1 : 0;
    const PageHeader& h = screens.core.pageModel.Header;
    const int titleLanguage = request.languageDigit == 0 ? 0 : 1;
    request.title = ProjectTextToUnicode(titleLanguage == 0 ? h.Caption1.View() : h.Caption2.View(),
                                         screens.core.header.utf8Texts(titleLanguage));
    request.description = screens.selectedListHint;
    const TDataListView* list = screens.enteredList.data();
    // List details go only when a hint is set and the last-focused view still exists with that
    // same hint; otherwise only the title and description are handed over.
    if (!request.description.isEmpty() && list && list->Hint() == request.description) {
        const DataListDefinition& d = list->Model().Definition();
        request.listKind = d.kind;
        request.dataFile = d.dataFile;
        request.buffer = d.buffer;
        for (const ListColumn& c : d.columns)
            request.columns.push_back({c.colour, c.width, c.caption});
        request.parameters = d.parameters;
    }
    // A list the report program cannot take is refused here, in words the operator sees.
    QString why;
    if (!PageListRequest(request, &why)) {
        qWarning().noquote() << "data list export: nothing handed over:" << why;
        platform::Notify().message(QStringLiteral("提示"), why, platform::BoxIcon::Warning);
        return;
    }
    // Without a hand-over the request is only logged.
    if (PageListHandOver* lists = screens.environment.lists)
        lists->ExportList(request);
    else
        qWarning().noquote() << "data list export: no report program hand-over, nothing handed over";
}

} // namespace

// Mode 'E' asks the report program for a spreadsheet export and 'P' for printing.
void OutExcelClick(ScreenContext& screens) { HandOverList(screens, QLatin1Char('E')); }
void P1Click(ScreenContext& screens) { HandOverList(screens, QLatin1Char('P')); }

void W2Click(ScreenContext& screens)
{
    // Without a hand-over the command does nothing.
    if (PageListHandOver* lists = screens.environment.lists)
        lists->ShowDatabaseWindow(screens.selectedListHint);
}

} // namespace tarvo
