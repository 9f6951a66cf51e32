// The text export's printer side: the printer-type registry, the initialisation string, the
// printer setup file and the raw printing of an exported file.

#include <QFile>
#include <QFileInfo>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SafeFiles.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/export/TxtExport.h"
#include "report/preview/Printers.h"
#include "platform/rtl/FileErrorTexts.h"

namespace {

// Removes a temporary file when the step ends, however it ends.
struct TempFileGuard
{
    QString Path;
    ~TempFileGuard()
    {
        // An empty path stands for a file that was not made, so there is nothing to remove.
        if (!Path.isEmpty())
            QFile::remove(Path);
    }
};

} // namespace

// Rebuilds the registry from nothing, so a second call does not double the types. Order is part of
// the setup file format: a type is stored there by its index (NONE is 0, the three printer
// families 1 to 3) and its switches by command position. Inserting or moving an entry changes what
// existing setup files mean; add new ones at the end.
void TfrxTXTExport::RegisterBuiltInTypes()
{
    PrinterTypes.clear();
    RegisterPrinterType(QStringLiteral("NONE"));

    int t = RegisterPrinterType(QStringLiteral("EPSON ESC/P2 Matrix/Stylus)"));
    RegisterPrinterCommand(t, QStringLiteral("Reset"), "\x1B\x40", "");
    // The length is given because the sequence ends in a zero byte. Built from a plain literal, a
    // QByteArray stops at the first zero and would lose it. The same holds for the other sequences
    // here with an explicit length.
    RegisterPrinterCommand(t, QStringLiteral("Normal"), QByteArray("\x1B\x78\x00", 3), "");
    RegisterPrinterCommand(t, QStringLiteral("Pica"), QByteArray("\x1B\x78\x01\x1B\x6B\x00", 6), "");
    RegisterPrinterCommand(t, QStringLiteral("Elite"), QByteArray("\x1B\x78\x01\x1B\x6B\x01", 6), "");
    // A command with an off sequence sends it whenever its switch is off, so the printer is put
    // into a known state. Commands registered with an empty off sequence send nothing then.
    RegisterPrinterCommand(t, QStringLiteral("Condensed"), "\x0F", "\x12");
    RegisterPrinterCommand(t, QStringLiteral("Bold"), "\x1B\x47", "\x1B\x48");
    RegisterPrinterCommand(t, QStringLiteral("Italic"), "\x1B\x34", "\x1B\x35");
    RegisterPrinterCommand(t, QStringLiteral("Wide"), "\x1B\x57\x01", QByteArray("\x1B\x57\x00", 3));
    RegisterPrinterCommand(t, QStringLiteral("12cpi"), "\x1B\x4D", "\x1B\x50");
    RegisterPrinterCommand(t, QStringLiteral("Linefeed 1/8\""), "\x1B\x30", "");
    RegisterPrinterCommand(t, QStringLiteral("Linefeed 7/72\""), "\x1B\x31", "");
    RegisterPrinterCommand(t, QStringLiteral("Linefeed 1/6\""), "\x1B\x32", "");

    t = RegisterPrinterType(QStringLiteral("HP PCL (LaserJet/DeskJet)"));
    // The second byte is written as an escape too, because the letter E is a hexadecimal digit:
    // typed plainly after \x1B it would be read as part of that escape. An ampersand or
    // parenthesis, as in the lines below, ends the escape by itself.
    RegisterPrinterCommand(t, QStringLiteral("Reset"), "\x1B\x45", "");
    RegisterPrinterCommand(t, QStringLiteral("Landscape orientation"), "\x1B&l1O", "\x1B&l0O");
    RegisterPrinterCommand(t, QStringLiteral("Italic"), "\x1B(s1S", "\x1B(s0S");
    RegisterPrinterCommand(t, QStringLiteral("Bold"), "\x1B(s3B", "\x1B(s0B");
    RegisterPrinterCommand(t, QStringLiteral("Draft EconoMode"), "\x1B(s1Q", "\x1B(s2Q");
    RegisterPrinterCommand(t, QStringLiteral("Condenced"), "\x1B(s12H\x1B&l8D", "\x1B(s10H");

    t = RegisterPrinterType(QStringLiteral("CANON/IBM (Matrix)"));
    RegisterPrinterCommand(t, QStringLiteral("Reset"), "\x1B\x40", "");
    RegisterPrinterCommand(t, QStringLiteral("Normal"), QByteArray("\x1B\x78\x00", 3), "");
    RegisterPrinterCommand(t, QStringLiteral("Pica"), "\x1B\x30\x49", "");
    RegisterPrinterCommand(t, QStringLiteral("Elite"), "\x1B\x38\x49", "");
    RegisterPrinterCommand(t, QStringLiteral("Condensed"), "\x0F", "\x12");
    RegisterPrinterCommand(t, QStringLiteral("Bold"), "\x1B\x47", "\x1B\x48");
    RegisterPrinterCommand(t, QStringLiteral("Italic"), "\x1B\x34", "\x1B\x35");
    RegisterPrinterCommand(t, QStringLiteral("12cpi"), "\x1B\x4D", "\x1B\x50");
}

// Appends without looking for an existing type of the same name. The returned index is what
// RegisterPrinterCommand and SelectedType expect; it holds until RegisterBuiltInTypes clears the
// list.
int TfrxTXTExport::RegisterPrinterType(const QString &name)
{
    PrinterTypes.push_back(TfrxPrinterType{name, {}});
    return int(PrinterTypes.size()) - 1;
}

void TfrxTXTExport::RegisterPrinterCommand(int typeIndex, const QString &name, const QByteArray &on,
                                           const QByteArray &off)
{
    // A command for an unknown type is dropped silently. A registered one starts switched off,
    // with Trigger false.
    if (typeIndex < 0 || typeIndex >= int(PrinterTypes.size()))
        return;
    PrinterTypes[size_t(typeIndex)].Commands.push_back(TfrxPrinterCommand{name, on, off, false});
}

// Joins one sequence per command of the selected type, in registration order. With type 1 and
// nothing but Bold switched on, the bytes are 12, 1B 47, 1B 35, 1B 57 00 and 1B 50 in hexadecimal:
// Condensed off, Bold on, then Italic, Wide and 12cpi off.
void TfrxTXTExport::MakeInitString()
{
    // With no valid type selected the earlier InitString stays as it is; it is not emptied.
    if (PrinterTypes.empty() || SelectedType < 0 || SelectedType >= int(PrinterTypes.size()))
        return;
    QByteArray init;
    for (const auto &command : PrinterTypes[size_t(SelectedType)].Commands)
        init += command.Trigger ? command.SequenceOn : command.SequenceOff;
    InitString = init;
}

void TfrxTXTExport::SavePrinterInit(const QString &fileName)
{
    QByteArray text = QByteArray::number(SelectedType) + "\r\n";
    if (SelectedType >= 0 && SelectedType < int(PrinterTypes.size()))
        for (const auto &command : PrinterTypes[size_t(SelectedType)].Commands)
            text += QByteArray(command.Trigger ? "True" : "False") + "\r\n";
    QString reason;
    if (!SaveFileSafely(fileName, text, &reason))
        throw EFCreateError(FileErrorText(FileErrorKind::Create, fileName, reason));
}

// Reads what SavePrinterInit writes. The type line is checked before anything is stored, so a file
// that fails the check leaves the selected type, the switches and InitString untouched.
void TfrxTXTExport::LoadPrinterInit(const QString &fileName)
{
    QFile file(fileName);
    if (!OpenRegularFile(file))
        throw EFOpenError(FileErrorText(FileErrorKind::Open, fileName, file.errorString()));
    const QByteArray data = file.readAll();
    QList<QByteArray> lines = data.split('\n');
    // The split is at LF alone, so a CR left at the end of a piece is taken off here; files with
    // either kind of line end read the same.
    for (auto &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    bool ok = false;
    // An empty file still yields an empty first piece, which does not convert to a number, so it
    // ends in the error below like other foreign text.
    int type = lines.value(0).trimmed().toInt(&ok);
    if (!ok || type < 0 || type >= int(PrinterTypes.size()))
        throw EConvertError(QStringLiteral("\"%1\" is not a printer setup file: \"%2\" names no printer type")
                                .arg(fileName, QString::fromLatin1(lines.value(0))));
    SelectedType = type;
    auto &commands = PrinterTypes[size_t(type)].Commands;
    // A file ending with CR LF has an empty piece after the last line; it is no line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    // The first line is the type, the rest are switches. For "2", "True", "False" that makes two,
    // so the first two commands of type 2 are set and the others keep the switches they had. Lines
    // beyond the last command are ignored.
    const qsizetype available = lines.size() - 1;
    for (size_t i = 0; i < commands.size() && qsizetype(i) < available; ++i)
        commands[i].Trigger = lines[qsizetype(i) + 1].contains("True");
    // InitString is derived from the type and the switches, so it has to be built again once both
    // have changed.
    MakeInitString();
}

bool TfrxTXTExport::HasPrinters() const
{
    return frxPrinters()->HasPhysicalPrinters() && frxPrinters()->Count() > 0;
}

TfrxCustomPrinter *TfrxTXTExport::CurrentPrinter() const
{
    return frxPrinters()->GetCurrentPrinter();
}

// Prints the finished export when PrintAfter is set. The initialisation string and the exported
// bytes are copied into one temporary job, which SpoolFile then sends once per copy.
void TfrxTXTExport::AfterExport(const QString &fileName)
{
    if (!PrintAfter)
        return;
    if (!HasPrinters()) {
        // Asked to print with nothing to print on: said, not swallowed.
        if (Report) {
            QString text = frxResources()->Get(QStringLiteral("clNoPrinters"));
            Report->Errors()->Add(text);
            frxCommonErrorHandler(Report, text);
        }
        return;
    }
    if (PrinterDialog && !ExecutePrinterDialog())
        return;
    // Built after the dialog, so the string follows the type and switches as they stand when the
    // job is written.
    MakeInitString();

    // The job is built beside the export, which stays as it was written.
    QFile source(fileName);
    if (!OpenRegularFile(source))
        throw EFOpenError(FileErrorText(FileErrorKind::Open, fileName, source.errorString()));
    // The guard exists before the first byte is written, so the job file also goes when writing or
    // spooling throws. It outlives the copy loop below, which reads the file again for each copy.
    TempFileGuard job{GetTempFile()};
    // Through the safe writer: a full disk fails here, and no cut job reaches the printer.
    SaveFileSafely(job.Path, [&](TStream *out) {
        out->WriteBuffer(InitString);
        while (!source.atEnd()) {
            const QByteArray block = source.read(65536);
            // An empty block alone does not tell an end from a failure; the error state of the
            // file does.
            if (block.isEmpty() && source.error() != QFileDevice::NoError)
                throw EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, source.errorString()));
            out->WriteBuffer(block);
        }
    });
    const QString title = QFileInfo(fileName).fileName();
    // A copy count below one still prints once. Each copy is a raw document of its own and starts
    // with the initialisation string, so it does not depend on the state the previous one left.
    for (int i = 0; i < std::max(1, Copies); ++i)
        SpoolFile(job.Path, title);
}

void TfrxTXTExport::SpoolFile(const QString &fileName, const QString &title)
{
    TfrxCustomPrinter *printer = CurrentPrinter();
    if (!printer)
        throw Exception(frxResources()->Get(QStringLiteral("clNoPrinters")));
    QFile file(fileName);
    if (!OpenRegularFile(file))
        throw EFOpenError(FileErrorText(FileErrorKind::Open, fileName, file.errorString()));
    // The title comes from the caller because the spooled file has a temporary name; that name is
    // used when no title is given.
    printer->SetTitle(title.isEmpty() ? QFileInfo(fileName).fileName() : title);
    printer->BeginRAWDoc();
    for (;;) {
        // A block shorter than 1024 bytes marks the end. A file of exactly 2048 bytes therefore
        // goes out as 1024, 1024 and one empty block.
        QByteArray block = file.read(1024);
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            throw EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
        printer->WriteRAWDoc(block);
        if (block.size() < 1024)
            break;
    }
    printer->EndRAWDoc();
}
