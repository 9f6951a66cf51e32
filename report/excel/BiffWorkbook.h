#pragma once

// The workbook model: sheets with their rows and cells, the shared tables, and the writer of the
// whole workbook stream.

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "report/excel/Biff.h"
#include "report/excel/Escher.h"
#include "report/excel/ListCache.h"
#include "report/excel/ObjList.h"

class TBiffRC4;
class TBiffWorkbook;
class TMetafile;

// The sheets that formulas refer to by name, written as SUPBOOK and EXTERNSHEET. Names match
// sheets without regard to case; a name that matches no sheet refers to sheet -1, which readers
// show as a reference error.
class TBiffLinkTable : public TBiffObject
{
    KILNAR_CLASS(TBiffLinkTable, TBiffObject)
public:
    explicit TBiffLinkTable(std::mutex* lock) : lock_(lock) {}

    // Index of the reference to the sheet name, appended when new. Safe from several threads.
    int GetInternalSheetRef(const QString& name);
    // Index of the reference, or the number of references when there is none.
    int FindSheet(const QString& name);
    // The sheet a referenced name stands for; names not referenced are ignored.
    void SetSheetIndex(const QString& name, int index);
    int GetRefsCount() const { return int(names_.size()); }
    int GetSheetsCount() const { return sheetsCount_; }
    void SetSheetsCount(int count) { sheetsCount_ = count; }
    int GetSheetIndex(int ref) const { return sheets_[size_t(ref)]; }
    void Flush(TBiffStream* stream) override;

private:
    int Find(const QString& name) const;

    std::mutex* lock_;
    std::vector<QString> names_;
    std::vector<int> sheets_;
    int sheetsCount_ = 0;
};

struct TBiffRect
{
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TBiffMargin
{
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // inches
};

// One worksheet. A sheet is built by one thread, then handed to its workbook.
class TBiffSheet : public TBiffObject
{
    KILNAR_CLASS(TBiffSheet, TBiffObject)
public:
    explicit TBiffSheet(TBiffWorkbook* workbook);
    ~TBiffSheet() override;

    // Takes the cell; a blank, text or number cell is kept as its value (TBiffCellValue::From).
    void AddCell(TBiffCell* cell);
    void AddCell(int row, const TBiffCellValue& cell);
    TBiffRow* GetRow(int row);
    int RowsCount() const { return int(Rows.size()); }
    TBiffRow* RowAt(int index) const { return Rows[size_t(index)].get(); }
    int LastRowIndex() const { return LastRow; }
    // Columns 0 to 254; others are ignored.
    void SetColWidth(int col, int width);
    int GetColWidth(int col) const;
    // Rows 0 to 65534; others are ignored. A missing row is made with a blank cell in column 0.
    void SetRowHeight(int row, int height);
    int GetRowHeight(int row);
    void MergeCells(const TBiffRect& rect);
    void AddPageBreak(int row) { PageBreaks.push_back(row); }
    // Takes the column info.
    void AddColInfo(TBiffColInfo* info) { ColInfos.Add(info); }
    // A new picture shape in the sheet's drawing, which is made with the first one. The caller sets
    // the shape's picture (an index from the workbook's AddBlip) and anchor. A drawing holds at
    // most ESCHER_MAX_SHAPES pictures: one more raises an error and adds nothing.
    TEscherShape* AddDrawing();
    TEscherGroup* Drawing() const { return Group; }
    int TextCellsCount() const { return TextCells; }
    void Flush(TBiffStream* stream) override;
    // Writes the finished sheet's records now, into bytes of its own, and frees its rows, cells,
    // column information, merges and page breaks; Flush then copies those bytes. A sheet made on a
    // worker thread is so written there, by the thread that made its cells, and the workbook's
    // writer only copies it. Nothing may be added to the sheet afterwards.
    void FlushAhead();

    TBiffWorkbook* Workbook;
    quint8 SheetType = 0;
    quint8 Visibility = svVisible;
    QString Name = QStringLiteral("Sheet");
    TBiffMargin Margin;
    TBiffPageSetup PageSetup;
    TBiffWindow2 Window2;
    std::vector<TBiffRect> MergedCells;
    std::vector<int> PageBreaks;
    int FirstRow = -1, LastRow = -1, FirstCol = -1, LastCol = -1;
    int BoundSheetIndex = -1;

private:
    // The sheet's records; window2, when given, receives the offset of the WINDOW2 record.
    void FlushRecords(TBiffStream* stream, qint64* window2);
    void FlushRowBlocks(TBiffStream* stream);
    void FlushDrawing(TBiffStream* stream);

    TEscherGroup* Group = nullptr;  // lives in the workbook's store
    std::vector<std::unique_ptr<TBiffRow>> Rows;  // by row index
    TObjList ColInfos;
    int TextCells = 0;
    int LastFound = 0;
    // The records written by FlushAhead, where their WINDOW2 options are, and their value there.
    QByteArray Ahead;
    qint64 AheadOptionsAt = -1;
    quint16 AheadOptions = 0;
};

// The workbook: its sheets, the shared tables (strings, fonts, XF records, styles, number formats,
// palette) and the writer of the whole stream. The tables may be filled from several threads at
// once: each has its own lock, and no operation holds two.
class TBiffWorkbook : public TBiffObject
{
    KILNAR_CLASS(TBiffWorkbook, TBiffObject)
public:
    TBiffWorkbook();
    ~TBiffWorkbook() override;

    int AddSheet(TBiffSheet* sheet);
    TBiffSheet* GetSheet(int index);
    int GetSheetsCount() const { return Sheets.Count(); }

    int AddXF(TBiffXF* xf);
    int GetXFsCount();
    TBiffXF* GetXF(int index);
    // The BIFF font index, which skips 4; GetFont takes that index (4 gives nullptr).
    int AddFont(TBiffFont* font);
    TBiffFont* GetFont(int index);
    int GetFontsCount() const { return Fonts.Count(); }
    // An empty text is 0 (General). A negative index numbers from 164 on; an explicit number
    // already taken raises "Format #%d already exists".
    int AddFormat(const QString& text, int index = -1);
    void SetFormat(int index, const QString& text) { AddFormat(text, index); }
    int GetFormatsCount();
    TBiffUCS* GetFormat(int index);
    // Index in the shared string table; a text is cut to 32,767 characters.
    int AddString(const QString& text);
    // Takes the string.
    int AddString(TBiffUCS* ucs);
    int GetStringsUniqueCount();
    TBiffUCS* GetString(int index);
    int AddStyle(TBiffStyle* style);
    int AddColor(TColor color);
    int GetColorsCount();
    quint32 GetColor(int index);
    int StringsCount();

    // Takes the picture; an equal picture stored before is used instead. The picture's index in
    // the store, for the shapes that show it.
    int AddBlip(TEscherPicture* picture);
    // A picture of the given blip type holding a copy of the whole stream.
    int AddBitmap(quint8 blipType, TStream* stream);
    // The metafile as an EMF picture.
    int AddMetafile(TMetafile* metafile);
    // A new drawing for a sheet, under the Pictures lock.
    TEscherGroup* AddDrawingGroup();
    TEscherStorage* Storage() { return &Escher; }

    // Protects the workbook with the password (its UTF-16LE bytes); an empty text removes the
    // protection. A later password is prepared on the same salt and replaces the earlier one.
    void SetPassword(const QString& text);
    // Takes rc4 as the encryption object that SetPassword prepares (tests give one with a fixed
    // salt); the one present before goes.
    void SetEncryption(TBiffRC4* rc4);
    TBiffRC4* Encryption() const { return RC4; }

    // Created on the first call; safe from several threads.
    TBiffLinkTable* GetLinkTable();
    bool HasLinkTable();

    void Flush(TBiffStream* stream) override;

    TBiffWindow Window;

private:
    template <class T>
    int AddShared(std::mutex& lock, TObjList& list, TListHashTable& index, T* item);

    TObjList Sheets;
    TObjList Strings;
    TObjList Fonts;
    TObjList XFs;
    TObjList Styles;
    TObjList Formats;
    // The stored strings by text: the first one stored with it; others with the same text and
    // other formatting runs follow it through NextSameHash.
    QHash<QString, TBiffUCS*> StringIndex;
    TListHashTable FontIndex;
    TListHashTable XFIndex;
    quint32 Palette[64] = {};
    int PaletteCount = 0;
    TBiffLinkTable* LinkTable = nullptr;
    TEscherStorage Escher;
    TBiffRC4* RC4 = nullptr;

    std::mutex SstLock, SheetsLock, XfsLock, ColorsLock, StylesLock, PicturesLock, FontsLock, FormatsLock;
    std::mutex LinkLock;
};
