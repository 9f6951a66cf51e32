#pragma once

// The RTF export filter: lays every page on one export matrix and writes the matrix as RTF table
// rows, one section per report page. Fonts and colours go into the document's tables; rich-text
// cells are cut down with the RTF parse tree and renumbered into those tables; pictures are
// embedded as hexadecimal data. The document is 7-bit bytes with CR LF line ends.
//
// The writing happens in Finish; Start, StartPage, ExportObject and FinishPage only feed the
// matrix.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Extended.h"
#include "report/core/DrawText.h"
#include "report/core/ExportFilter.h"
#include "report/export/ByteBuffer.h"
#include "report/export/PictureOutput.h"

class TGraphic;
class TStream;
class TTypeInfo;
class TfrxIEMatrix;
class TfrxIEMObject;
class TfrxIEMStyle;
class TfrxProgressWindow;

enum TfrxHeaderFooterMode { hfText, hfPrint, hfNone };

// The enumeration as the filter publishes it ("TfrxHeaderFooterMode").
const TTypeInfo *HeaderFooterModeInfo();

class TfrxRTFExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxRTFExport, TfrxCustomExportFilter)
public:
    explicit TfrxRTFExport(TComponent *owner);
    ~TfrxRTFExport() override;
    static void PublishProperties(TPublisher<TfrxRTFExport> &p);

    QString GetDescription() const override;
    int ShowModal() override;
    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void Finish() override;

    // ---- options ----
    TfrxPictureType PictureType = gpPNG;
    bool ExportPageBreaks = true;
    bool ExportPictures = true;
    bool OpenAfterExport = false;
    bool Wysiwyg = true;
    QString Creator = QStringLiteral("ZovaRizoza");
    TfrxHeaderFooterMode HeaderFooterMode = hfText;
    bool AutoSize = false;

    // ---- the writing steps ----
    // Numbers the objects' fonts and colours and converts the rich-text cells.
    void PrepareExport();
    // The whole document.
    void ExportPage(TStream *stream);
    // The graphic as picture data of the type's blip ("emfblip", "jpegblip", else "pngblip").
    void SaveGraphic(TGraphic *graphic, TStream *stream, Extended width, Extended height, TfrxPictureType type);

    // ---- lookups ----
    // The font number (as text) of the name; a new name is appended with its character set.
    QByteArray GetRTFFontName(const QString &name, int charset);
    // The colour number (as text) of a colour text "\redR\greenG\blueB;", appended when new.
    QByteArray GetRTFFontColor(const QByteArray &colorText);
    // The colour text of a colour, system colours resolved.
    static QByteArray GetRTFColor(TColor color);
    QByteArray GetRTFBorders(const TfrxIEMStyle *style);
    QByteArray GetRTFFontStyle(TFontStyles style) const;
    static const char *GetRTFHAlignment(TfrxHAlign align);
    static const char *GetRTFVAlignment(TfrxVAlign align);

    // ---- text escapes ----
    // Removes one trailing CR LF.
    static QString TruncReturns(const QString &text);
    // "\", "{", "}" escaped; a CR LF inside the text gets "\line" before it.
    static QString StrToRTFSlash(const QString &text);
    // Characters above 127 as "\u" (a signed 16-bit number) and "\'3f"; the result is ASCII.
    static QByteArray StrToRTFUnicode(const QString &text);
    static QByteArray StrToRTFUnicodeEx(const QString &text);

    // The run's matrix: from Start to the end of Finish.
    TfrxIEMatrix *Matrix() const { return FMatrix.get(); }

private:
    // Output is gathered and handed to the stream in large blocks.
    void WriteLn(TStream *stream, const QByteArray &line);
    void Flush(TStream *stream);
    // The colour number of a colour, remembered for the run.
    QByteArray ColorNumber(TColor color);
    // GetRTFBorders, remembered per style for the run.
    const QByteArray &StyleBorders(const TfrxIEMStyle *style);
    void WriteSection(TStream *stream, int page);
    void WriteRows(TStream *stream, int pass);
    bool InPass(const TfrxIEMObject *obj, int pass) const;
    bool IsBackground(const TfrxIEMObject *obj) const;
    QByteArray ConvertRich(const QString &text);
    // Appends the cell's text part to cell.
    void TextCell(TfrxIEMObject *obj, Extended factor, TfrxByteBuffer &cell);
    QByteArray PictureCell(TfrxIEMObject *obj);
    void RegisterTagColors(TfrxIEMObject *obj);
    void ClearRun();

    std::unique_ptr<TfrxIEMatrix> FMatrix;
    QStringList FFontNames;
    QStringList FCharsets;
    QList<QByteArray> FColors;
    std::unique_ptr<TfrxProgressWindow> FProgress;
    // Rich cells' converted RTF, by object id, made by PrepareExport.
    QHash<const TfrxIEMObject *, QByteArray> FRichTexts;
    TfrxByteBuffer FOut;
    // The row being written: its format words and its cells.
    TfrxByteBuffer FRowFormat;
    TfrxByteBuffer FRowCells;
    QHash<quint32, QByteArray> FColorNumbers;
    QHash<const TfrxIEMStyle *, QByteArray> FBorders;
    QHash<const TfrxIEMStyle *, QByteArray> FFontParts;
    // By style and factor (0: 15, 1: 14.5).
    QHash<QPair<const TfrxIEMStyle *, int>, QByteArray> FParagraphParts;
};
