// The report of the selected process: the three report components (one per channel count) with
// their templates, the dataset that walks the data table, the values the templates ask for, the
// chart drawn into the report's picture, and the export filters the preview offers.

#include "app/FormMain.h"

#include "app/LangTable.h"
#include "archive/Language.h"
#include "platform/graphics/Metafile.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Variant.h"
#include "report/core/DataSets.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/Views.h"
#include "report/excel/XlsExport.h"
#include "report/export/HTMLExport.h"
#include "report/export/ODFExport.h"
#include "report/export/PDFExport.h"
#include "report/export/RtfExport.h"
#include "report/export/TxtExport.h"
#include "report/export/XLSExport.h"

#include <QHash>


namespace {

// The templates' caption names and their texts in the four languages.
struct Caption {
    const char *name;
    const char *texts[4];
};

const Caption Captions[] = {
    {"Заголовок",
     {"Tarnis. Отчет о процессе регистрации.", "Tarnis. Report on the registration process.",
      "Tarnis. Bericht uber den Registrierungsprozess.", "Tarnis. Rapport sur le processus d'inscription."}},
    {"ДатаивремяЗ", {"Дата и время", "Date & time", "Datum & Zeit", "Date et heure"}},
    {"ДлительностьЗ", {"Длительность:", "Duration:", "Dauer", "Duree:"}},
    {"ОтсчетовЗ", {"Отсчетов:", "Samples:", "Ablesung", "Echantillons:"}},
    {"ДатаЗ", {"Дата", "Date", "Datum", "Date"}},
    {"ВремяЗ", {"Время", "Time", "Zeit", "Temps"}},
    {"ТсредыЗ", {"Темп.среды, °C", "Medium temp., °C", "Temperatur, °C", "Temp.moyenne, °C"}},
    {"Относительная влажностьЗ", {"Влажность, %", "Humidity, %", "Feuchtigkeit, %", "Humidite, %"}},
    {"УсадкаЗ", {"Усадка, мм", "Shrinkage, mm", "Schrumpfung, mm", "Retrec., mm"}},
    {"Темп.допЗ", {"Темп.доп, °C", "Temp.add., °C", "Temp.extra, °C", "Temp.suppl., °C"}},
    {"Темп.доп1З", {"Темп.доп.1, °C", "Temp.add.1, °C", "Temp.extra 1, °C", "Temp.suppl.1, °C"}},
    {"Темп.доп2З", {"Темп.доп.2, °C", "Temp.add.2, °C", "Temp.extra 2, °C", "Temp.suppl.2, °C"}},
};

// Names answered from the process list's current row, and their columns.
const std::pair<const char *, int> ProcessCells[] = {
    {"ДатаП", 0}, {"ВремяП", 1}, {"ДлительностьП", 2}, {"ОтсчетовП", 4}};

// Names answered from the data table's row of the dataset's record, in column order.
const char *const DataCells[] = {"Дата", "Время", "Температура среды", "Относительная влажность", "Усадка",
                                 "Температура доп.1", "Температура доп.2"};

// Where a name is answered from: a caption (index into Captions), a process-list column or a data
// table column. Names are matched exactly, letter case included.
struct Source {
    enum Kind { CaptionText, ProcessCell, DataCell } kind;
    int index;
};

const QHash<QString, Source> &Sources()
{
    static const QHash<QString, Source> sources = [] {
        QHash<QString, Source> s;
        for (int i = 0; i < int(std::size(Captions)); ++i)
            s.insert(QString::fromUtf8(Captions[i].name), {Source::CaptionText, i});
        for (const auto &[name, column] : ProcessCells)
            s.insert(QString::fromUtf8(name), {Source::ProcessCell, column});
        for (int i = 0; i < int(std::size(DataCells)); ++i)
            s.insert(QString::fromUtf8(DataCells[i]), {Source::DataCell, i});
        return s;
    }();
    return sources;
}

} // namespace

// ---- components

void TForm1::CreateReports()
{
    frxUserDataSet1 = std::make_unique<TfrxUserDataSet>(nullptr);
    frxUserDataSet1->SetName(QStringLiteral("frxUserDataSet1"));
    frxUserDataSet1->SetUserName(QStringLiteral("frxUserDataSet1"));
    frxUserDataSet1->OnFirst = [this](TObject *sender) { frxUserDataSet1First(sender); };
    frxUserDataSet1->OnCheckEOF = [this](TObject *sender, bool &eof) { frxUserDataSet1CheckEOF(sender, eof); };

    struct Made {
        std::unique_ptr<TfrxReport> &report;
        const char *name;
    };
    for (const Made &m : {Made{frxReport1, "frxReport1"}, Made{frxReport2, "frxReport2"}, Made{frxReport3, "frxReport3"}}) {
        m.report = std::make_unique<TfrxReport>(nullptr);
        TfrxReport *report = m.report.get();
        const QString name = QString::fromLatin1(m.name);
        report->SetName(name);
        // The component's own preview settings, which a template load keeps.
        report->PreviewOptions()->Buttons = TfrxPreviewButtons{pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind,
                                                               pbPageSetup, pbTools, pbNavigator};
        report->PreviewOptions()->Zoom = 1;
        // A template that does not load is reported when the report is asked for, not at start:
        // the rest of the program works without it.
        const QString relative = QStringLiteral("Reports/") + name + QStringLiteral(".xml");
        QString path = FindDataFile(relative);
        bool loaded = false;
        if (!path.isEmpty()) {
            const TfrxSilentMode mode = report->EngineOptions()->NewSilentMode;
            report->EngineOptions()->NewSilentMode = simSilent;
            try {
                loaded = report->LoadFromFile(path) && report->Errors()->Count() == 0;
            } catch (const std::exception &) {
                loaded = false;
            }
            report->EngineOptions()->NewSilentMode = mode;
        } else {
            path = ExecutableDir() + QLatin1Char('/') + relative;
        }
        if (!loaded) {
            report->Clear();
            templateFailures_.emplace_back(report, path);
        }
        report->SetName(name);
        report->OnGetValue = [this](const QString &varName, Variant &value) { frxReport1GetValue(varName, value); };
        report->OnBeforePrint = [this](TfrxReportComponent *sender) { frxReport1BeforePrint(sender); };
    }
}

QString TForm1::ReportTemplateFailure(const TfrxReport *report) const
{
    for (const auto &[failed, path] : templateFailures_)
        if (failed == report)
            return path;
    return QString();
}

void TForm1::CreateExportFilters()
{
    // In the order of the export menu: Excel by automation, text, OpenDocument spreadsheet,
    // OpenDocument text, Excel 97, PDF, HTML, RTF. A filter joins the menu when it is made.
    // Every filter keeps the file cache and the progress window, asks nothing before overwriting
    // and exports the whole report, not its data alone.
    const auto make = [this]<class F>(F *&member, const char *name) {
        auto filter = std::make_unique<F>(nullptr);
        filter->SetName(QLatin1String(name));
        filter->UseFileCache = true;
        filter->ShowProgress = true;
        filter->OverwritePrompt = false;
        filter->DataOnly = false;
        member = filter.get();
        exportFilters_.push_back(std::move(filter));
        return member;
    };

    TfrxXLSExport *xls = make(frxXLSExport1, "frxXLSExport1");
    xls->ExportEMF = true;
    xls->AsText = false;
    xls->Background = true;
    xls->FastExport = true;
    xls->PageBreaks = true;
    xls->EmptyLines = true;
    xls->SuppressPageHeadersFooters = false;

    TfrxTXTExport *txt = make(frxTXTExport1, "frxTXTExport1");
    txt->ScaleWidth = 1;
    txt->ScaleHeight = 1;
    txt->Borders = false;
    txt->Pseudogrpahic = false;
    txt->PageBreaks = true;
    txt->OEMCodepage = false;
    txt->EmptyLines = false;
    txt->LeadSpaces = false;
    txt->PrintAfter = false;
    txt->PrinterDialog = true;
    txt->UseSavedProps = true;

    for (TfrxODFExport *odf : {static_cast<TfrxODFExport *>(make(frxODSExport1, "frxODSExport1")),
                               static_cast<TfrxODFExport *>(make(frxODTExport1, "frxODTExport1"))}) {
        odf->PictureType = gpPNG;
        odf->Background = true;
        odf->Creator = QStringLiteral("ZovaRizoza");
        odf->Language = QStringLiteral("en");
        odf->SuppressPageHeadersFooters = false;
    }

    TfrxBIFFExport *biff = make(frxBIFFExport1, "frxBIFFExport1");
    biff->SetRowHeightScale(1);
    biff->SetChunkSize(0);
    biff->Inaccuracy = 10;
    biff->FitPages = false;
    biff->Pictures = true;
    biff->SetParallelPages(0);

    TfrxPDFExport *pdf = make(frxPDFExport1, "frxPDFExport1");
    pdf->PrintOptimized = false;
    pdf->Outline = false;
    pdf->Background = false;
    pdf->HTMLTags = true;
    pdf->Quality = 95;
    pdf->Author = QStringLiteral("ZovaRizoza");
    pdf->Subject = QStringLiteral("ZovaRizoza PDF export");
    pdf->SetProtectionFlags(TfrxPDFEncBits{ePrint, eModify, eCopy, eAnnot});
    pdf->HideToolbar = false;
    pdf->HideMenubar = false;
    pdf->HideWindowUI = false;
    pdf->FitWindow = false;
    pdf->CenterWindow = false;
    pdf->PrintScaling = false;

    TfrxHTMLExport *html = make(frxHTMLExport1, "frxHTMLExport1");
    html->FixedWidth = true;
    html->Background = false;
    html->Centered = false;
    html->EmptyLines = true;
    html->Print = false;
    html->PictureType = gpPNG;

    TfrxRTFExport *rtf = make(frxRTFExport1, "frxRTFExport1");
    rtf->PictureType = gpPNG;
    rtf->Wysiwyg = true;
    rtf->Creator = QStringLiteral("ZovaRizoza");
    rtf->SuppressPageHeadersFooters = false;
    rtf->HeaderFooterMode = hfText;
    rtf->AutoSize = false;
}

// ---- the command

void TForm1::APrintReportExecute()
{
    if (ProcessListEmpty())
        return;
    const int columns = StringGridData->ColCount();
    TfrxReport *report = columns == 5 ? frxReport1.get() : columns == 6 ? frxReport2.get() : frxReport3.get();
    const QString failure = ReportTemplateFailure(report);
    if (!failure.isEmpty()) {
        CurrentUi().MessageBox(PickText("Не удается загрузить шаблон отчета ", "Can not load the report template ",
                                        "Kann die Berichtsvorlage nicht laden ",
                                        "Impossible de charger le modele de rapport ")
                                   + Quoted(failure),
                               LangText(Lt::AppTitle), MsgButton::Ok, MsgIcon::Error);
        return;
    }
    report->ShowReport(true);
    SetStatusBarGeneral(PickText("Сформирован отчет о процессе регистрации",
                                 "Formed a report on the registration process",
                                 "Es erstellt einen Bericht uber den Registrierungsprozess",
                                 "Il genere un rapport sur le processus d'inscription"));
}

// ---- the reports' events

void TForm1::frxReport1GetValue(const QString &varName, Variant &value)
{
    const QHash<QString, Source> &sources = Sources();
    const auto found = sources.constFind(varName);
    if (found == sources.constEnd()) {
        value = QString();
        return;
    }
    switch (found->kind) {
    case Source::CaptionText:
        value = QString::fromUtf8(Captions[found->index].texts[qBound(0, LanguageIndex, 3)]);
        break;
    case Source::ProcessCell:
        value = StringGridProcessList->Cell(found->index, StringGridProcessList->Row());
        break;
    case Source::DataCell:
        value = StringGridData->Cell(found->index, frxUserDataSet1->RecNo + 1);
        break;
    }
}

void TForm1::frxReport1BeforePrint(TfrxReportComponent *sender)
{
    if (sender->Name() != u"Picture1")
        return;
    auto *view = dynamic_cast<TfrxPictureView *>(sender);
    if (!view)
        return;
    // The chart as the picture, drawn from the chart component whether the chart or the table is
    // shown.
    const QSize size(int(view->Width()), int(view->Height()));
    TMetafile metafile;
    metafile.SetEnhanced(false);
    metafile.SetPicture(Chart1->ToPicture(size));
    metafile.SetWidth(size.width());
    metafile.SetHeight(size.height());
    view->Picture()->Assign(&metafile);
}

void TForm1::frxUserDataSet1First(TObject *)
{
    frxUserDataSet1->RangeEndCount = StringGridData->RowCount() - 1;
}

void TForm1::frxUserDataSet1CheckEOF(TObject *, bool &eof)
{
    eof = eof || frxUserDataSet1->RecNo >= StringGridData->RowCount() - 1;
}
