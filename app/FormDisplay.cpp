// The main window's process display: the chart and the data table of the selected process, the view
// commands that change them, and the zero offset of the shrinkage sensor.

#include "app/FormMain.h"

#include "app/LangTable.h"
#include "app/ProcessDisplay.h"
#include "app/Settings.h"
#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "archive/ProcessHeader.h"
#include "archive/ShtSample.h"
#include "link/DeviceImage.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/ClockTimer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/SafeFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

#include <memory>
#include <vector>

namespace {

// Colour value 16512 of the first additional temperature: red 128, green 64, blue 0.
const QColor AddTempColor(128, 64, 0);
// Used for the second additional temperature: the curve in Series8 and its marker in Series10.
const QColor Maroon(128, 0, 0);

// Hands the offset field's key presses to the window before the field sees them.
class KeyPressFilter : public QObject
{
public:
    // The parent owns the filter. CreateDisplay passes the watched field itself as parent, so the
    // filter lives as long as the field does.
    KeyPressFilter(QObject *parent, std::function<bool(int)> onKey) : QObject(parent), onKey_(std::move(onKey)) {}

protected:
    // onKey_ answers whether it used the key: true stops the event here, false lets it go on to
    // the field. The type test comes first because the cast to QKeyEvent holds only for key
    // events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && onKey_(static_cast<QKeyEvent *>(event)->key()))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    // Must not be empty, since calling an empty std::function throws.
    std::function<bool(int)> onKey_;
};

// Reads a 16-bit word stored low byte first: the bytes 34 12 (hex) give 1234 hex. Nothing here
// checks the offset, so the caller must make sure that both bytes lie inside the data.
quint16 WordAt(const QByteArray &data, qsizetype offset)
{
    // Where char is signed, a byte of 128 or more would turn negative without the quint8 cast and
    // spoil the high bits of the result.
    return quint16(quint8(data[offset]) | (quint8(data[offset + 1]) << 8));
}

} // namespace

// CreateClientArea calls this once GroupBoxShrinkShift and cbShrinkShift exist, because the offset
// field is placed in the one and connected to the other. The chart and the table get no place
// here; FormResize gives both the same rectangle.
void TForm1::CreateDisplay()
{
    MaskEditShrinkShift = new QLineEdit(GroupBoxShrinkShift);
    MaskEditShrinkShift->setObjectName(QStringLiteral("MaskEditShrinkShift"));
    MaskEditShrinkShift->setGeometry(196, 16, 80, 22);
    // One place for a sign or digit, two digits, a fixed point and three digits. The backslash
    // makes the point a literal character of the mask. Readers of the field take displayText,
    // which keeps the blanks of unfilled places.
    MaskEditShrinkShift->setInputMask(QStringLiteral("#00\\.000"));
    MaskEditShrinkShift->setText(QStringLiteral("+00.000"));
    MaskEditShrinkShift->setEnabled(false);
    MaskEditShrinkShift->installEventFilter(
        new KeyPressFilter(MaskEditShrinkShift, [this](int key) { return MaskEditShrinkShiftKeyPress(key); }));
    // Connected after the first setText, so that text does not reach MaskEditShrinkShiftChange,
    // which uses a timer created only further down. textChanged also fires for text set by code,
    // which is why FormCreate blocks signals while it fills in the stored offset.
    connect(MaskEditShrinkShift, &QLineEdit::textChanged, this, [this] { MaskEditShrinkShiftChange(); });
    connect(cbShrinkShift, &QCheckBox::toggled, this, [this] { cbShrinkShiftClick(); });
    TimerChangeShrinkShift = new TClockTimer(this);
    TimerChangeShrinkShift->setObjectName(QStringLiteral("TimerChangeShrinkShift"));
    // Half a second between an edit and its effect: saving the offset and reading the process file
    // again waits for the timer instead of running at the keystroke.
    TimerChangeShrinkShift->SetInterval(500);
    TimerChangeShrinkShift->SetSingleShot(true);
    TimerChangeShrinkShift->OnTimer = [this] { TimerChangeShrinkShiftTimer(); };

    Chart1 = new TChart(ClientArea);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setCursor(Qt::CrossCursor);
    Chart1->Legend()->SetVisible(false);
    Chart1->Title()->SetVisible(false);
    TChartAxis *left = Chart1->LeftAxis();
    left->SetMinMax(0, 100);
    left->SetIncrement(10);
    // A starting range only; ShowSelectedProcess sets this axis anew for each process it displays.
    Chart1->RightAxis()->SetMinMax(-9, 1);
    TChartAxis *bottom = Chart1->BottomAxis();
    bottom->SetDateTime(true);
    bottom->SetDateTimeFormat(QLatin1String(TimeLabelFormat));
    bottom->SetLabelsSeparation(20);

    // Curves first, in legend order; the markers after them so that they lie on top.
    struct Curve {
        // References to the window's own pointers, so that the two loops below store the series
        // they create straight into the members.
        TLineSeries *&line;
        TPointSeries *&marker;
        QColor color;
        TAxisKind axis;
        TSeriesPointerStyle lineStyle;
        TSeriesPointerStyle markerStyle;
    };
    // A curve and its marker share colour and axis, so one row describes both. Only shrinkage uses
    // the right axis, because it is measured in millimetres or percent and not on the 0 to 100
    // scale of the left.
    const Curve curves[] = {
        {Series1, Series4, Qt::red, TAxisKind::Left, TSeriesPointerStyle::Circle, TSeriesPointerStyle::Circle},
        {Series2, Series5, Qt::blue, TAxisKind::Left, TSeriesPointerStyle::Triangle, TSeriesPointerStyle::Triangle},
        {Series3, Series6, Qt::black, TAxisKind::Right, TSeriesPointerStyle::Rectangle, TSeriesPointerStyle::Rectangle},
        {Series7, Series9, AddTempColor, TAxisKind::Left, TSeriesPointerStyle::Circle, TSeriesPointerStyle::Diamond},
        {Series8, Series10, Maroon, TAxisKind::Left, TSeriesPointerStyle::Circle, TSeriesPointerStyle::DownTriangle},
    };
    for (const Curve &c : curves) {
        c.line = Chart1->AddLineSeries();
        c.line->SetSeriesColor(c.color);
        c.line->SetVertAxis(c.axis);
        c.line->Pointer()->SetStyle(c.lineStyle);
        c.line->Pointer()->SetHorizSize(2);
        c.line->Pointer()->SetVertSize(2);
    }
    for (const Curve &c : curves) {
        c.marker = Chart1->AddPointSeries();
        c.marker->SetSeriesColor(c.color);
        c.marker->SetVertAxis(c.axis);
        c.marker->Pointer()->SetStyle(c.markerStyle);
        // Twice the curves' own points, so that the read-out stands out on a curve drawn with points.
        c.marker->Pointer()->SetHorizSize(4);
        c.marker->Pointer()->SetVertSize(4);
    }

    StringGridData = new TStringGrid(ClientArea);
    StringGridData->setObjectName(QStringLiteral("StringGridData"));
    // Date, time and at most five channels. ShowSelectedProcess narrows the table to the channels
    // the process has.
    StringGridData->SetColCount(7);
    // The header and one empty row, the same state InitDataTable goes back to.
    StringGridData->SetRowCount(2);
    QHeaderView *rows = StringGridData->verticalHeader();
    rows->setMinimumSectionSize(16);
    rows->setDefaultSectionSize(16);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    WriteDataTableHeaders();
}

// Writes the general titles, for no particular process. MenuFill calls it on a language change,
// and it overwrites the time axis title of a displayed process; SelectLanguage therefore calls
// ApplyShownProcessTexts afterwards to put that one back.
void TForm1::ApplyChartTexts()
{
    Chart1->LeftAxis()->SetTitle(LangText(Lt::LeftAxisTitle));
    Chart1->RightAxis()->SetTitle(LangText(AZoomMm->isChecked() ? Lt::RightAxisTitleMm : Lt::RightAxisTitleProc));
    Chart1->BottomAxis()->SetTitle(LangText(Lt::BottomAxisTitle));
    const Lt titles[] = {Lt::SeriesTemp, Lt::SeriesHum, Lt::SeriesShrink, Lt::SeriesTempAdd, Lt::SeriesTempAdd2};
    // The three arrays run in parallel: index 2, for example, is the shrinkage title, its curve
    // Series3 and its marker Series6. A curve and its marker get the same title.
    TChartSeries *lines[] = {Series1, Series2, Series3, Series7, Series8};
    TChartSeries *markers[] = {Series4, Series5, Series6, Series9, Series10};
    for (int i = 0; i < 5; ++i) {
        lines[i]->SetTitle(LangText(titles[i]));
        markers[i]->SetTitle(LangText(titles[i]));
    }
}

void TForm1::ApplyShownProcessTexts()
{
    // Before the first process is displayed there is no start time to write, and the general
    // titles stay.
    if (!processShown_)
        return;
    Chart1->Title()->SetText(PickText("Начало ", "Start ", "Anfang ", "Debut ")
                             + FormatTimeLabel(FormatDateTime(QStringLiteral("d.mm.yyyy"), shownStart_), LanguageIndex).chopped(2));
    if (shownDateLabels_)
        Chart1->BottomAxis()->SetTitle(PickText("\rДата и время", "\rDate and time", "\rDatum und Uhrzeit", "\rDate et l'heure"));
    else
        Chart1->BottomAxis()->SetTitle(PickText("Время, час:мин", "Time, h:m", "Zeit, h:m", "Temps, h:m"));
}

void TForm1::WriteDataTableHeaders()
{
    // The shrinkage column is headed in millimetres in both units: there is no percent heading.
    const Lt headers[] = {Lt::ColDate, Lt::ColTime, Lt::DataColTemp, Lt::DataColHum,
                          Lt::DataColShrink, Lt::DataColTempAdd, Lt::DataColTempAdd2};
    // Bounded by both the table and the list of headers: a process with three channels has five
    // columns and gets the headers up to shrinkage.
    for (int c = 0; c < StringGridData->ColCount() && c < 7; ++c)
        StringGridData->SetCell(c, 0, LangText(headers[c]));
}

void TForm1::InitDataTable()
{
    // The cell source holds the samples of the earlier process through a shared pointer, so it is
    // taken away before the cells are emptied by hand.
    StringGridData->SetCellSource(nullptr);
    StringGridData->SetRowCount(2);
    // The whole first row, so that no cell of an earlier, wider process stays behind.
    for (int c = 0; c < StringGridData->ColCount(); ++c)
        StringGridData->SetCell(c, 1, QString());
    WriteDataTableHeaders();
    StringGridData->clearSelection();
    for (TChartSeries *s : std::initializer_list<TChartSeries *>{Series1, Series2, Series3, Series4, Series5,
                                                                Series6, Series7, Series8, Series9, Series10})
        s->Clear();
}

// Gives the checked scale in millimetres, or 0 for the automatic one. The four actions form an
// exclusive group, so the order of the tests does not matter.
int TForm1::ShrinkZoomMm() const
{
    if (AZoom5mm->isChecked())
        return 5;
    if (AZoom10mm->isChecked())
        return 10;
    if (AZoom20mm->isChecked())
        return 20;
    return 0;
}

// Reads the file of the selected row, checks it, and fills chart, table and DeviceImage from it.
// InitDataTable runs before the first check, so an early return leaves an empty display and not
// the previous process. Changes of unit, time mode or offset come here too, because they alter the
// converted values themselves.
void TForm1::ShowSelectedProcess()
{
    const auto invalidData = [] {
        CurrentUi().MessageBox(PickText("Выбранный процесс содержит ошибочные данные",
                                        "The selected process contains erroneous data",
                                        "Der ausgewahlte Prozess enthalt fehlerhafte Daten",
                                        "Le processus selectionne contient des donnees erronees"),
                               PickText("Неверные данные", "Incorrect data", "Falsche Daten", "Donnees incorrectes"),
                               MsgButton::Ok, MsgIcon::Warning);
    };

    QByteArray data;
    QString path;
    // Each retry starts over from the list's current row, and clears the display again.
    for (;;) {
        InitDataTable();
        const QString name = ProcessFileNameOfRow(StringGridProcessList->Row());
        // A row without a process is no error: the display stays empty and no message appears.
        if (name.isEmpty())
            return;
        path = ProcessFilePath(name);
        // A file from which no process name can be had is reported as erroneous data before it is
        // opened.
        if (ProcessNameOfFile(path).isEmpty()) {
            invalidData();
            return;
        }
        QFile file(path);
        if (OpenRegularFile(file)) {
            // readAll has no way to report a read error. A result cut short is caught below, where
            // the size is compared with what the header asks for.
            data = file.readAll();
            break;
        }
        const QString text = PickText("Не удается прочитать файл данных ", "Can not read the data file ",
                                      "Kann die Datendatei nicht lesen ", "Impossible de lire le fichier de donnees ")
            + Quoted(path);
        // Answers other than Retry give up, and the display stays cleared.
        if (CurrentUi().MessageBox(text, LangText(Lt::AppTitle), MsgButton::Retry | MsgButton::Cancel, MsgIcon::Warning)
            != MsgButton::Retry)
            return;
    }

    // The file may have changed since the list was made: check what was read, not what was listed.
    const ProcessHeader header = ProcessHeader::FromBytes(data);
    TDateTime start = 0;
    // The size comes first, so that the contents of an incomplete header are not judged.
    // ProcessStartTime comes last because it is only of use for a header that passed the check; it
    // hands the start back through its second argument.
    if (data.size() < ProcessHeader::Size || CheckProcessHeader(header) != 0 || !ProcessStartTime(header, start)) {
        invalidData();
        return;
    }
    const int channels = header.Channels();
    const int record = header.SampleSize();
    // A file shorter than its header says lost samples: it is damaged, and no sample it does not
    // hold may be shown, printed or counted as recorded.
    const int count = header.Count();
    // The words are read below without a bounds check, so this test has to come before them. At
    // least one sample is needed, since the first one is the shrinkage reference and the last one
    // goes to DeviceImage.
    if (count < 1 || data.size() < header.ProcessFileSize()) {
        invalidData();
        return;
    }
    // Stored only after the checks, so a rejected file leaves the header of the earlier process in
    // DeviceImage.
    DeviceImage.HeaderBuffer = header;

    // The options are read once and captured by value in the table's cell source. Cells formatted
    // later thus keep to the unit and time mode in which the samples were converted.
    const bool relative = ARelativeTime->isChecked();
    const bool mm = AZoomMm->isChecked();
    const double step = ProcessStep(header);

    processShown_ = true;
    // The real start, kept before relative time replaces the local one below: the chart title
    // names the true date in both modes.
    shownStart_ = start;
    // Decided once and stored, so that the axis title written by ApplyShownProcessTexts and the
    // label format set below agree, also after a change of language.
    shownDateLabels_ = UsesDateLabels(relative, count, header.Period());
    ApplyShownProcessTexts();
    Chart1->Title()->SetVisible(AGraphTitle->isChecked());
    // From here on, start is only the origin of the time axis and of the table's times.
    if (relative)
        start = RelativeTimeStart;
    TChartAxis *bottom = Chart1->BottomAxis();
    bottom->SetDateTimeFormat(QLatin1String(shownDateLabels_ ? DateTimeLabelFormat : TimeLabelFormat));

    // The shrinkage scale: the extremes of the whole process against the first sample, moved by the
    // zero offset when the offset is in use. The smallest word starts above any word so that it
    // finds the real minimum.
    const auto word = [&](int sample, int index) {
        // Samples follow the header without gaps. With a record of 6 bytes, word 2 of sample 3
        // lies at 3 * 6 + 2 * 2 = 22 bytes after the header. The cast makes the product a
        // qsizetype, so a long process cannot overflow an int.
        return WordAt(data, ProcessHeader::Size + qsizetype(sample) * record + 2 * index);
    };
    int largest = 0, smallest = 65535;
    for (int s = 0; s < count; ++s) {
        const int w = word(s, 2);
        largest = qMax(largest, w);
        smallest = qMin(smallest, w);
    }
    // Shrinkage counts from the first sample. An offset of 500 micrometres lowers a first word of
    // 12000 to a reference of 11500. The offset is taken from the field itself and not from the
    // settings.
    int reference = word(0, 2);
    if (AUseShrinkShift->isChecked())
        reference -= ShrinkShiftMicrometres(MaskEditShrinkShift->displayText());
    // Needed only for the axis in millimetres; the factor on the next line serves only the percent
    // values. Both start from the same reference, so the offset acts on either unit.
    const ShrinkExtent extent = ShrinkExtentOf(largest, smallest, reference);
    const double factor = ShrinkPercentFactor(reference);
    const bool sht21 = header.IsSht21();
    // Applies to the first additional thermocouple alone; the second is converted with false in
    // its place.
    const bool raw = link_.RawThermocoupleDisplay;

    // Each sample converted once: the chart takes the values, the table formats its cells from
    // them when they are shown or copied.
    struct Sample {
        double temperature, humidity, shrink, add, add2;
    };
    // Shared, because the cell source set below outlives this call and reads from it whenever the
    // table needs a cell.
    auto samples = std::make_shared<std::vector<Sample>>(size_t(count));
    for (int s = 0; s < count; ++s) {
        Sample &v = (*samples)[size_t(s)];
        // Multiplied out for each sample rather than added up, so rounding errors do not grow
        // along the process. The cell source uses the same formula, so table and chart agree.
        const TDateTime t = start + s * step;
        const ShtReading sht = ConvertShtSample(word(s, 0), word(s, 1), sht21);
        const int w = word(s, 2);
        v.temperature = sht.temperature;
        v.humidity = sht.humidity;
        v.shrink = mm ? ShrinkMm(w, reference) : ShrinkPercent(w, factor);
        // The 0 for an absent channel is never displayed: the series gets no point and the table
        // has no column for it.
        v.add = channels >= 4 ? ThermocoupleValue(word(s, 3), raw) : 0;
        v.add2 = channels >= 5 ? ThermocoupleValue(word(s, 4), false) : 0;
        Series1->AddXY(t, v.temperature);
        Series2->AddXY(t, v.humidity);
        // The chart gets shrinkage and the additional temperatures rounded to float, while the
        // table formats the full double.
        Series3->AddXY(t, float(v.shrink));
        if (channels >= 4)
            Series7->AddXY(t, float(v.add));
        if (channels >= 5)
            Series8->AddXY(t, float(v.add2));
    }

    // Three channels give 5 columns, five give 7. The width is set before the headers, because
    // WriteDataTableHeaders stops at the current column count.
    StringGridData->SetColCount(channels + 2);
    WriteDataTableHeaders();
    StringGridData->SetRowCount(count + 1);
    StringGridData->SetCellSource([samples, start, step, relative, mm](int col, int row) -> QString {
        const size_t s = size_t(row - 1);
        // Row 1 is sample 0. For the header row the subtraction gives -1, which as size_t is
        // larger than the sample count, so the same test turns it away too.
        if (s >= samples->size())
            return {};
        const Sample &v = (*samples)[s];
        static const QString p1 = QStringLiteral("0.0"), p3 = QStringLiteral("0.000");
        switch (col) {
        case 0:
            // In relative time the dates would be those of the artificial start, so the column
            // stays empty.
            return relative ? QString() : FormatDateTime(QStringLiteral("dd.mm.yy"), start + double(s) * step);
        case 1:
            // In these format strings nn stands for minutes and mm for the month.
            return FormatDateTime(QStringLiteral("hh:nn"), start + double(s) * step);
        case 2:
            return FormatFloat(p1, v.temperature);
        case 3:
            return FormatFloat(p1, v.humidity);
        case 4:
            // Millimetres with three decimals, which is micrometres; percent with one.
            return FormatFloat(mm ? p3 : p1, v.shrink);
        case 5:
            return FormatFloat(p1, v.add);
        case 6:
            return FormatFloat(p1, v.add2);
        default:
            return {};
        }
    });
    // The last sample goes to DeviceImage as unconverted words, as many as there are channels.
    for (int i = 0; i < channels; ++i)
        DeviceImage.SampleBuffer[i] = word(count - 1, i);

    Chart1->Legend()->SetMaxRows(channels);
    bottom->SetAutomatic(true);
    if (mm) {
        // Uses the extremes of the whole process and the checked scale. In percent the axis adapts
        // to the data instead, which is why SetShrinkUnitMm disables the scale commands there.
        const AxisRange r = ShrinkAxisRange(extent, ShrinkZoomMm());
        Chart1->RightAxis()->SetMinMax(r.minimum, r.maximum);
    } else {
        Chart1->RightAxis()->SetAutomatic(true);
    }
    // The number of columns may have changed, so their widths are shared out again.
    FormResize();
}

// ---- view commands

void TForm1::ShowGraph(bool chart, bool fromUser)
{
    (chart ? ADataGraphic : ADataTable)->setChecked(true);
    // Chart and table occupy the same rectangle, so one is hidden whenever the other is visible.
    Chart1->setVisible(chart);
    StringGridData->setVisible(!chart);
    // FormCreate passes false: the value has just come from the settings, and the layout follows
    // at the end of the start-up.
    if (fromUser) {
        Settings::SetGraphVisible(chart);
        FormResize();
    }
}

// Checks the scale's action and sets the shrinkage axis without reading the process again. A scale
// picked by the user is also stored and named on the status line.
void TForm1::SetZoom(int mm, bool fromUser)
{
    struct Zoom {
        QAction *action;
        // In the order PickText takes its arguments: Russian, English, German, French.
        const char *status[4];
    };
    const Zoom zooms[] = {
        {AZoom5mm, {"Выбран масштаб графика усадки 5 мм", "Selected shrinkage scale 5 mm",
                    "Ausgewahlte Schrumpfskala 5 mm", "Echelle de retrait selectionne 5 mm"}},
        {AZoom10mm, {"Выбран масштаб графика усадки 10 мм", "Selected shrinkage scale 10 mm",
                     "Ausgewahlte Schrumpfskala 10 mm", "Echelle de retrait selectionne 10 mm"}},
        {AZoom20mm, {"Выбран масштаб графика усадки 20 мм", "Selected shrinkage scale 20 mm",
                     "Ausgewahlte Schrumpfskala 20 mm", "Echelle de retrait selectionne 20 mm"}},
        {AZoomAuto, {"Выбран автоматический масштаб графика усадки", "The automatic scale of shrinkage is selected",
                     "Die automatische Schrumpfung wird gewahlt", "L'echelle automatique du retrait est selectionnee"}},
    };
    // An unknown scale, say 7 from a settings file, becomes 0. It then selects the automatic entry
    // and would also be stored as 0.
    if (mm != 5 && mm != 10 && mm != 20)
        mm = 0;
    const Zoom &z = zooms[mm == 5 ? 0 : mm == 10 ? 1 : mm == 20 ? 2 : 3];
    // setChecked does not emit triggered, the signal the commands are connected to, so the command
    // does not run again.
    z.action->setChecked(true);
    // Only the axis changes; the next display works the range out from the data again.
    const AxisRange r = ZoomCommandRange(mm, Series3->YValues()->MinValue());
    // During start-up no process is displayed yet; this range then holds only until the first one
    // sets its own.
    Chart1->RightAxis()->SetMinMax(r.minimum, r.maximum);
    if (fromUser) {
        Settings::SetShrinkZoom(mm);
        SetStatusBarGeneral(PickText(z.status[0], z.status[1], z.status[2], z.status[3]));
    }
}

void TForm1::SetShrinkUnitMm(bool mm, bool fromUser)
{
    (mm ? AZoomMm : AZoomProc)->setChecked(true);
    for (QAction *a : {AZoom5mm, AZoom10mm, AZoom20mm, AZoomAuto})
        a->setEnabled(mm);
    Chart1->RightAxis()->SetTitle(LangText(mm ? Lt::RightAxisTitleMm : Lt::RightAxisTitleProc));
    // At start-up the archive is not listed yet, and FormCreate selects a process later.
    if (!fromUser)
        return;
    Settings::SetShrinkUnitMm(mm);
    SetStatusBarGeneral(mm ? PickText("Выбран вывод графика усадки в мм", "The shrinkage plot in mm selected",
                                      "Die Schrumpfung in mm gewahlt", "La parcelle de retrait en mm selectionnee")
                           : PickText("Выбран вывод графика усадки в процентах", "The shrinkage plot in percent selected",
                                      "Die Schrumpfung in Prozent ausgewahlt",
                                      "La parcelle de retrait en pourcentage selectionne"));
    // The stored samples hold shrinkage in one unit only, so the process is read and converted
    // anew.
    ShowSelectedProcess();
}

void TForm1::SetUseShrinkShift(bool on, bool fromUser)
{
    AUseShrinkShift->setChecked(on);
    // Visibility first: LayoutLeftPanels asks whether the panel is hidden and takes its height
    // from the process list if it is not.
    GroupBoxShrinkShift->setVisible(on);
    LayoutLeftPanels();
    if (fromUser) {
        Settings::SetUseShrinkShift(on);
        // The offset counts only while the panel is shown: redraw once the timer runs out.
        TimerChangeShrinkShift->Start();
    }
}

// Affects the points on the five curves only. The marker series consist of points and keep theirs.
void TForm1::SetPointsVisible(bool on, bool fromUser)
{
    APoints->setChecked(on);
    for (TChartSeries *s : std::initializer_list<TChartSeries *>{Series1, Series2, Series3, Series7, Series8})
        s->Pointer()->SetVisible(on);
    if (fromUser)
        Settings::SetPoints(on);
}

void TForm1::SetLegendVisible(bool on, bool fromUser)
{
    ALegend->setChecked(on);
    Chart1->Legend()->SetVisible(on);
    if (fromUser)
        Settings::SetLegend(on);
}

void TForm1::SetRelativeTime(bool on, bool fromUser)
{
    ARelativeTime->setChecked(on);
    if (fromUser) {
        Settings::SetRelativeTime(on);
        // Relative time changes the time of each point and the date column, so the process is
        // displayed afresh.
        ShowSelectedProcess();
    }
}

void TForm1::SetGraphTitleVisible(bool on, bool fromUser)
{
    AGraphTitle->setChecked(on);
    // ShowSelectedProcess applies the same option again from the action, so both places must
    // agree.
    Chart1->Title()->SetVisible(on);
    if (fromUser)
        Settings::SetGraphTitle(on);
}

// ---- the zero offset panel

void TForm1::cbShrinkShiftClick()
{
    // The box only unlocks the field for editing. Whether the offset counts is decided by
    // AUseShrinkShift.
    MaskEditShrinkShift->setEnabled(cbShrinkShift->isChecked());
}

void TForm1::MaskEditShrinkShiftChange()
{
    TimerChangeShrinkShift->Start();
}

bool TForm1::MaskEditShrinkShiftKeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // Unchecking the box locks the field through cbShrinkShiftClick. The key is then reported as
    // used; otherwise it could go on to the window, where FormKeyDown would run the note command.
    cbShrinkShift->setChecked(false);
    return true;
}

// Runs after an edit and after the offset is switched on or off. It stores the offset in its
// normal form and redraws; the redraw uses it only while AUseShrinkShift is checked.
void TForm1::TimerChangeShrinkShiftTimer()
{
    TimerChangeShrinkShift->Stop();
    Settings::SetShrinkShift(NormalizedShrinkShift(MaskEditShrinkShift->displayText()));
    ShowSelectedProcess();
}

// ---- the view commands of the menu

void TForm1::AZoom5mmExecute() { SetZoom(5, true); }
void TForm1::AZoom10mmExecute() { SetZoom(10, true); }
void TForm1::AZoom20mmExecute() { SetZoom(20, true); }
// Zero is the automatic scale, as in ShrinkZoomMm.
void TForm1::AZoomAutoExecute() { SetZoom(0, true); }
void TForm1::AZoomMmExecute() { SetShrinkUnitMm(true, true); }
void TForm1::AZoomProcExecute() { SetShrinkUnitMm(false, true); }
// Qt toggles a checkable action before it emits triggered, so isChecked already gives the state
// the user asked for. The four commands below rely on the same order.
void TForm1::ARelativeTimeExecute() { SetRelativeTime(ARelativeTime->isChecked(), true); }
void TForm1::AUseShrinkShiftExecute() { SetUseShrinkShift(AUseShrinkShift->isChecked(), true); }
void TForm1::APointsExecute() { SetPointsVisible(APoints->isChecked(), true); }
void TForm1::ALegendExecute() { SetLegendVisible(ALegend->isChecked(), true); }
void TForm1::AGraphTitleExecute() { SetGraphTitleVisible(AGraphTitle->isChecked(), true); }
void TForm1::ADataGraphicExecute() { ShowGraph(true, true); }
void TForm1::ADataTableExecute() { ShowGraph(false, true); }
