#pragma once

// The HTML export filter: lays the views of the exported pages onto an export matrix and writes
// each matrix as an HTML 4.01 Transitional table (UTF-8, CR LF), one class per matrix style. It
// writes one document for the whole report or one per page, optionally a frameset with a page
// navigator, and pictures as files in "<name>.files/" (or beside the output file).
//
// Files of a run (P = GetPicsFolder, F = FileName):
//   single document                 F (or the caller's Stream)
//   Navigator                       P main.html, P nav.html, frameset at F
//   Multipage                       P 1.html, P 2.html, ... (nothing at F)
//   Multipage and Navigator         the page files, P nav.html, frameset at F
// Every file written is listed in ExportedFiles. The files of a run are put in place together,
// pictures and pages first and F last, and only when the run ends whole: a failure (a full disk
// while they are put in place included), an error while a page is built or the user's Cancel
// leaves every file of an earlier run as it was and none of its own. A run first removes what
// killed runs of the same names left (the writer's temporary names, held by no running writer).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "report/core/ExportFilter.h"
#include "report/export/ByteBuffer.h"
#include "report/export/PictureOutput.h"

class SafeFileWriter;
class WriterFolder;
class TBitmap;
class TStringList;
class TfrxIEMatrix;
class TfrxProgressWindow;

class TfrxHTMLExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxHTMLExport, TfrxCustomExportFilter)
public:
    explicit TfrxHTMLExport(TComponent *owner);
    ~TfrxHTMLExport() override;
    static void PublishProperties(TPublisher<TfrxHTMLExport> &p);

    QString GetDescription() const override;
    // OK at once with a Stream; otherwise the options dialog, then the save dialog.
    int ShowModal() override;
    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void Finish() override;

    // ---- options ----
    bool ExportStyles = true;
    bool ExportPictures = true;
    int PictureType = gpPNG;
    bool PicsInSameFolder = false;
    bool FixedWidth = true;
    bool Centered = false;
    bool Background = false;
    bool EmptyLines = true;
    bool Multipage = false;
    bool Navigator = false;
    bool AbsLinks = false;
    bool MozillaFrames = false;  // kept for stored forms; changes nothing
    bool OpenAfterExport = false;
    bool Print = false;
    QString URLTarget;
    TStringList *HTMLDocumentBegin() const { return FDocumentBegin.get(); }
    TStringList *HTMLDocumentBody() const { return FDocumentBody.get(); }
    TStringList *HTMLDocumentEnd() const { return FDocumentEnd.get(); }
    void SetHTMLDocumentBegin(TStringList *value);
    void SetHTMLDocumentBody(TStringList *value);
    void SetHTMLDocumentEnd(TStringList *value);
    int GetPictureType() const { return PictureType; }
    void SetPictureType(int value) { PictureType = value; }

    // Every file written by the last run.
    TStrings *ExportedFiles() const { return Files(); }

    // ---- writing ----
    // One document from the matrix into the stream.
    void ExportPage(TStream *stream);
    // The text and CR LF.
    static void WriteExpLn(TStream *stream, const QByteArray &text);
    static void WriteExpLnA(TStream *stream, const QByteArray &text) { WriteExpLn(stream, text); }
    // Without one trailing CR LF.
    static QString TruncReturns(const QString &text);
    // A cell's text as HTML (UTF-8): with tags allowed, the simple format tags become runs
    // wrapped in b, i, u, s and coloured spans; every run is escaped, CR LF becomes "<br>".
    static QByteArray ChangeReturns(const QString &text, bool tagsAllowed);
    // Every character but ASCII letters and digits as "%" and two upper-case hex digits per
    // UTF-8 byte.
    static QString HTMLCodeStr(const QString &text);
    // & < > " as entities, for texts and attribute values taken from data or names.
    static QByteArray EscapeText(const QString &text);
    // The folder (with '/') or file prefix of pictures and page files; the ".files" folder is made
    // when the run's files are put in place.
    QString GetPicsFolder() const;
    // The prefix of pictures and pages in links.
    QString GetPicsFolderRel() const;
    // The prefix of the frames in the frameset.
    QString GetFrameFolder() const;
    static QString ReverseSlash(const QString &path);

    // The effective switches of the current run (a Stream turns the first three off).
    bool RunMultipage() const { return FMultipage; }
    bool RunExportPictures() const { return FExportPictures; }
    bool RunNavigator() const { return FNavigator; }
    int PageCount() const { return FCurrentPage; }

private:
    QByteArray TableStart(bool pageBreak) const;
    QByteArray WidthRow() const;
    QByteArray StyleSheet() const;
    // The cell of the object, appended to the row's text.
    void CellText(int objectIndex, TfrxByteBuffer &row);
    bool Cancelled() const;
    QString Title() const;
    // The document through the safe writer, held until the run's files are put in place; failures
    // go through the report's silent mode. Answers whether the document was written.
    bool WriteDocumentFile(const QString &path, const std::function<void(TStream *)> &write);
    // A picture or page file, written whole and synced, held until CommitRun puts it at path: the
    // first ones open without a name (a killed program leaves nothing behind), the later ones
    // named and closed, so that the open files stay few. A failure raises naming path and the
    // system's reason.
    void WriteRunFile(const QString &path, const std::function<void(TStream *)> &write);
    // Puts the run's files in place all or nothing: each first gets its name in its folder, then
    // the new names go in, then the earlier run's are replaced (F last). Lists them in
    // ExportedFiles; failures go through the report's silent mode. Answers whether all were put in
    // place.
    bool CommitRun();
    void RemoveRunLeftovers() const;
    // Removes what the run has written; the files of an earlier run stay as they were.
    void DropRun();
    void HandleError(const Exception &error);
    // The errors held while the progress window was open, shown now.
    void ShowHeldErrors();
    void WriteNavigator();
    void WriteFrameset();
    QString BaseName() const;   // the output file's name without folder
    QString OutputFolder() const;  // its folder with '/', or empty
    QString PicturePath(const QString &name) const;

    std::unique_ptr<TStringList> FDocumentBegin;
    std::unique_ptr<TStringList> FDocumentBody;
    std::unique_ptr<TStringList> FDocumentEnd;
    std::unique_ptr<TfrxIEMatrix> FMatrix;
    std::unique_ptr<TBitmap> FBackgroundBitmap;
    TfrxProgressWindow *FProgress = nullptr;  // the single document's, while it is written
    bool FHoldErrors = false;  // while it is open
    QStringList FHeldErrors;
    bool FHasBackground = false;
    int FCurrentPage = 0;
    int FPicCount = 0;
    // The page's pictures, by the path of their files.
    TfrxPictureJobs FPictureFiles;
    bool FMultipage = false;
    bool FExportPictures = true;
    bool FNavigator = false;
    bool FStarted = false;
    // The run's files, each held by its writer until CommitRun: F's, and the others'; those
    // released wait in a folder of the run's own, which goes after them.
    std::unique_ptr<WriterFolder> FReleased;
    std::unique_ptr<SafeFileWriter> FMainWriter;
    std::vector<std::unique_ptr<SafeFileWriter>> FStaged;
    QHash<QString, size_t> FStagedIndex;  // a final path's writer in FStaged
};

// Generator line of the documents' heads.
extern const char *const HTMLGeneratorLine;
