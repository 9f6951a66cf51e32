// The graphics module as compiled scripts see it: the colour constants, the classes' construction
// and properties, a drawing saved as a bitmap and read back by ImageMagick, text measured as the
// graphics layer measures it, and the errors a script can catch.

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Graphic.h"
#include "script/graphics/GraphicsModule.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "script/tests/PrintingScript.h"

namespace {

// GoogleTest makes a new fixture for each test, so files written by one test are not seen by
// another.
class GraphicsModuleTest : public ::testing::Test
{
protected:
    // Removed together with its files when the fixture is destroyed, so the tests need no clean-up
    // of their own.
    QTemporaryDir dir;

    // Runs once, before the first test of the suite, so that the script scopes created in the
    // tests find the module registered.
    static void SetUpTestSuite() { fsRegisterGraphicsModule(); }

    // The body under a try-except that prints the exception's class and message.
    static QString Run(const QString& declarations, const QString& body, PrintingScript* program = nullptr)
    {
        // A caller passes its own program when the script needs host objects added beforehand;
        // otherwise a fresh one is used and nothing carries over between runs.
        PrintingScript own;
        PrintingScript& p = program ? *program : own;
        // Turning an exception into printed text lets a test compare errors and normal output in
        // the same way, as in "EFOpenError: ...".
        return p.Run(declarations + "\nbegin\n  try\n" + body +
                     "\n  except\n    Print(ExceptionClassName + ': ' + ExceptionMessage);\n  end;\nend.");
    }
};

TEST_F(GraphicsModuleTest, ColourConstantsAreTheLayersTableInOrderAsSignedIntegers)
{
    // Prints each constant by its name from a compiled script and compares the lines with the
    // table, so a missing name, a wrong value and an unsigned value would all show.
    PrintingScript program;
    QStringList expected;
    QString body;
    for (const TColorName& c : ColorNames()) {
        body += QStringLiteral("    Print(%1);\n").arg(QLatin1String(c.Name));
        expected << QString::number(c.Value);
    }
    // Without a fixed count, an empty or shortened table would agree with itself and the
    // comparisons would still pass.
    ASSERT_EQ(expected.size(), 52);
    EXPECT_EQ(Run("", body, &program).toStdString(), expected.join('\n').toStdString());

    // Registered in the table's order.
    struct RecordingScope : TfsScript
    {
        // Stands in for a real scope and notes the constants as the module adds them, since
        // printed values alone cannot show the order of registration.
        RecordingScope() : TfsScript(nullptr) {}
        QStringList names;
        void AddConst(const QString& name, const QString& typeName, const Variant& value) override
        {
            // The module's constructor may add other constants through the same method; the prefix
            // keeps the colours.
            if (name.startsWith(QLatin1String("cl")))
                names << name + ":" + typeName + ":" + value.AsString();
        }
    } recording;
    // Building the module directly is enough, because its constructor does all the registering.
    GraphicsRTTI::TFunctions module(&recording);
    QStringList table;
    for (const TColorName& c : ColorNames())
        table << QLatin1String(c.Name) + QStringLiteral(":Integer:") + QString::number(c.Value);
    EXPECT_EQ(recording.names.join(' ').toStdString(), table.join(' ').toStdString());

    // The red part is in the low byte: clRed is $0000FF = 255, clBlue is $FF0000 = 16711680 and
    // clMedGray is $A4A0A0 = 10789024.
    EXPECT_EQ(Run("", "    Print(clRed); Print(clBlue); Print(clBtnFace); Print(clNone = $1FFFFFFF);"
                      " Print(clDefault = $20000000); Print(clMedGray);").toStdString(),
              "255\n16711680\n-2147483633\nTrue\nTrue\n10789024");
}

TEST_F(GraphicsModuleTest, ConstructionAndProperties)
{
    // Each case is a script body and the text its output must begin with. In the pixel case the
    // bitmap is 5 by 4: [3, 1] was set to red, [1, 3] is still white, 16777215, and [7, 1] lies
    // outside and reads -1.
    const struct {
        const char* body;
        const char* printed;
    } cases[] = {
        {"B := TBitmap.Create; Print(B.ClassName); B.Free;", "TBitmap"},
        {"B := TMetafile.Create; Print(B.ClassName); B.Free;", "TMetafile"},
        {"B := TGraphic.Create;",
         "Exception: Cannot create TGraphic: the class is abstract or has no such constructor"},
        {"F := TFont.Create; F.Name := 'Arial'; F.Size := 12; F.Style := fsBold or fsStrikeout;"
         " F.Color := clNavy; Print(F.Name + ' ' + IntToStr(F.Size) + ' ' + IntToStr(F.Color));"
         " Print(F.Style); F.Free;",
         "Arial 12 8388608\n9"},
        {"P := TPen.Create; P.Style := psDashDot; P.Color := clRed; Print(P.Style = psDashDot); P.Free;"
         " R := TBrush.Create; R.Style := bsDiagCross; Print(R.Style); R.Free;",
         "True\n7"},
        // A graphic's size can be written.
        {"B := TBitmap.Create; B.Width := 30; Print(B.Width); B.Height := 20;"
         " Print(IntToStr(B.Width) + 'x' + IntToStr(B.Height)); B.Free;",
         "30\n30x20"},
        // x first, then y.
        {"B := TBitmap.Create; B.Width := 5; B.Height := 4; B.Canvas.Pixels[3, 1] := clRed;"
         " Print(B.Canvas.Pixels[3, 1]); Print(B.Canvas.Pixels[1, 3]); Print(B.Canvas.Pixels[7, 1]);"
         " B.Canvas.Pixels[70, 1] := clRed; B.Free;",
         "255\n16777215\n-1"},
        {"C := TCanvas.Create; try C.Rectangle(0, 0, 10, 10); finally C.Free; end;",
         "EInvalidOperation: Canvas does not allow drawing"},
        {"C := TCanvas.Create; C.Font.Name := 'Arial'; Print(C.TextWidth('Wide') > C.TextWidth('i')); C.Free;",
         "True"},
        // The canvas and the tools of a freed bitmap go with it.
        {"B := TBitmap.Create; C := B.Canvas; F := C.Font; B.Free; Print(F.Name);",
         "EfsInvalidObject: Invalid object reference"},
    };
    // Every case runs in a program of its own. The output is cut to the length of the expected
    // text, so anything printed after it goes unchecked, such as the result of writing a pixel
    // outside the bitmap.
    for (const auto& c : cases)
        EXPECT_EQ(Run("var B, C, F, P, R: Variant;", QString::fromUtf8(c.body)).left(qsizetype(strlen(c.printed))).toStdString(),
                  c.printed)
            << c.body;
}

TEST_F(GraphicsModuleTest, PictureSizeIsReadOnlyAndFilesLoadThroughTheGraphic)
{
    // Declared before the programs that hold a pointer to it, so it outlives their scopes.
    TPicture picture;
    const QString bmp = dir.filePath("p.bmp");
    {
        TBitmap bitmap;
        bitmap.SetSize(8, 6);
        bitmap.SaveToFile(bmp);
    }
    PrintingScript program;
    program.script.AddObject("Pic", &picture);
    // What the script reports about the assignment is not fixed here. The check is on the host's
    // picture, which must stay at width 0, and the output just explains a failure.
    const QString printed = Run("", "    Pic.Width := 40;", &program);
    EXPECT_EQ(picture.Width(), 0) << printed.toStdString();

    PrintingScript reading;
    reading.script.AddObject("Pic", &picture);
    EXPECT_EQ(Run("", "    Pic.LoadFromFile('" + bmp + "'); Print(Pic.Width); Print(Pic.Height);"
                      " Pic.SaveToFile('" + dir.filePath("q.bmp") + "');", &reading),
              "8\n6");
    // Loading and saving must give back the file byte for byte, so neither the pixels nor the
    // header may change on the way.
    EXPECT_EQ(ReadFileBytes(dir.filePath("q.bmp")), ReadFileBytes(bmp));

    // A missing and a damaged file raise into the script; the picture keeps its graphic.
    WriteFileBytes(dir.filePath("bad.bmp"), QByteArray("BM\x10\0\0\0garbage", 13));
    // The damaged file starts with the bitmap mark but has 13 bytes in all. Its length is given
    // explicitly because the data contains zero bytes, at which a plain string would end.
    for (const QString& name : {QStringLiteral("missing.bmp"), QStringLiteral("bad.bmp")}) {
        PrintingScript failing;
        failing.script.AddObject("Pic", &picture);
        // The finally block frees the bitmap before the exception reaches the handler that Run
        // puts around the body.
        const QString out = Run("var B: Variant;", "    B := TBitmap.Create; try B.LoadFromFile('" +
                                dir.filePath(name) + "'); finally B.Free; end;", &failing);
        // Takes the text before the first colon, which is the exception class; the message may
        // differ with the path.
        EXPECT_EQ(out.section(':', 0, 0).toStdString(), name == "bad.bmp" ? "EInvalidGraphic" : "EFOpenError");
        PrintingScript failingPicture;
        failingPicture.script.AddObject("Pic", &picture);
        EXPECT_FALSE(Run("", "    Pic.LoadFromFile('" + dir.filePath(name) + "');", &failingPicture).isEmpty());
        // The picture still has the width of 8 from the earlier good load, so a failed load has
        // not replaced its graphic.
        EXPECT_EQ(picture.Width(), 8);
    }
}

TEST_F(GraphicsModuleTest, DrawingSavedAsBitmapMatchesTheReference)
{
    const QString out = dir.filePath("drawing.png"); // the extension does not change the format
    // With a clear pen the rectangles are given one pixel more each way: 101 by 51 fills the 100
    // by 50 bitmap, and 5 by 5 the 4 by 4 one. The metafile canvas is freed before M is drawn,
    // because its drawing reaches the metafile at that moment.
    const QString script =
        "var B, S, M, MC: Variant;\n"
        "begin\n"
        "  B := TBitmap.Create; B.Width := 100; B.Height := 50;\n"
        "  B.Canvas.Brush.Color := clWhite; B.Canvas.Pen.Style := psClear;\n"
        "  B.Canvas.Rectangle(0, 0, 101, 51);\n"
        "  B.Canvas.Pen.Style := psSolid; B.Canvas.Pen.Color := clNavy; B.Canvas.Pen.Width := 2;\n"
        "  B.Canvas.Brush.Color := clYellow;\n"
        "  B.Canvas.Rectangle(2, 2, 30, 20);\n"
        "  B.Canvas.Brush.Style := bsDiagCross; B.Canvas.Brush.Color := clGreen; B.Canvas.Pen.Width := 1;\n"
        "  B.Canvas.Ellipse(34, 2, 64, 22);\n"
        "  B.Canvas.Brush.Style := bsSolid; B.Canvas.Brush.Color := clAqua; B.Canvas.Pen.Color := clMaroon;\n"
        "  B.Canvas.RoundRect(68, 2, 98, 22, 10, 10);\n"
        "  B.Canvas.Pen.Color := clRed; B.Canvas.MoveTo(2, 48); B.Canvas.LineTo(40, 26);\n"
        "  B.Canvas.Pen.Style := psDot; B.Canvas.LineTo(60, 48);\n"
        "  B.Canvas.Pixels[98, 48] := clFuchsia; B.Canvas.Pixels[97, 48] := clBlue;\n"
        "  S := TBitmap.Create; S.Width := 4; S.Height := 4;\n"
        "  S.Canvas.Brush.Color := clPurple; S.Canvas.Pen.Style := psClear; S.Canvas.Rectangle(0, 0, 5, 5);\n"
        "  S.Canvas.Pixels[0, 0] := clLime;\n"
        "  B.Canvas.Draw(44, 26, S); B.Canvas.StretchDraw(50, 26, 58, 34, S);\n"
        "  M := TMetafile.Create; M.Width := 20; M.Height := 20;\n"
        "  MC := TMetafileCanvas.Create(M, 0);\n"
        "  MC.Brush.Color := clTeal; MC.Pen.Color := clBlack; MC.Rectangle(0, 0, 20, 20);\n"
        "  MC.Pen.Color := clWhite; MC.MoveTo(0, 0); MC.LineTo(20, 20);\n"
        "  MC.Free;\n"
        "  B.Canvas.Draw(62, 26, M); B.Canvas.StretchDraw(84, 26, 94, 36, M);\n"
        "  B.SaveToFile('" + out + "');\n"
        "  M.Free; S.Free; B.Free;\n"
        "end.";
    PrintingScript program;
    // Calls the program directly, without the handler from Run; the script prints nothing itself,
    // so any output means trouble.
    EXPECT_EQ(program.Run(script), "");

    const QString identify = Tool("identify");
    const QString compare = Tool("compare");
    ASSERT_FALSE(identify.isEmpty() || compare.isEmpty()) << "ImageMagick is needed";
    // BMP3: the Windows bitmap with the 40-byte header.
    EXPECT_EQ(RunTool(identify, {"-format", "%m %wx%h", out}).toStdString(), "BMP3 100x50");
#ifdef KILNAR_ARTEFACTS_DIR
    // QFile::copy does not overwrite, so an older picture has to be removed first.
    QFile::remove(KILNAR_ARTEFACTS_DIR "/graphics-drawing.bmp");
    QFile::copy(out, KILNAR_ARTEFACTS_DIR "/graphics-drawing.bmp");
#endif
    // The AE metric counts the pixels that differ. The bmp: prefix names the real format, which
    // the .png ending would hide, and null: drops the difference image.
    const ToolRun diff = RunToolCaptured(
        compare, {"-metric", "AE", "bmp:" + out, QStringLiteral(KILNAR_TEST_DIR "/fixtures/drawing.png"), "null:"});
    EXPECT_EQ(diff.exitCode, 0) << diff.err.toStdString();
    // compare writes the count to its error stream, so even a correct run leaves "0" there.
    EXPECT_EQ(diff.err.trimmed().toStdString(), "0");
}

TEST_F(GraphicsModuleTest, TextIsMeasuredAndDrawnAsTheLayerDoes)
{
    const QString out = dir.filePath("text.bmp");
    PrintingScript program;
    const QString printed = program.Run(
        "var B: Variant;\n"
        "begin\n"
        "  B := TBitmap.Create; B.Width := 120; B.Height := 40;\n"
        "  B.Canvas.Font.Name := 'Arial'; B.Canvas.Font.Size := 10; B.Canvas.Font.Color := clBlack;\n"
        "  B.Canvas.Brush.Style := bsClear;\n"
        "  B.Canvas.TextOut(10, 8, 'Kiln 1250');\n"
        "  Print(B.Canvas.TextWidth('Kiln 1250')); Print(B.Canvas.TextHeight('Kiln 1250'));\n"
        "  B.SaveToFile('" + out + "'); B.Free;\n"
        "end.");
    // A canvas without a device can still measure, so it gives the expected size independently of
    // the script's bitmap.
    TCanvas measuring;
    measuring.Font()->SetName("Arial");
    measuring.Font()->SetSize(10);
    const QSize extent = measuring.TextExtent("Kiln 1250");
    // Stops the test on a mismatch, because the box below is built from this size.
    ASSERT_EQ(printed, QString::number(extent.width()) + "\n" + QString::number(extent.height()));
    EXPECT_EQ(extent.height(), measuring.TextMetrics().Height);

    TBitmap saved;
    saved.LoadFromFile(out);
    const QImage& image = saved.Image();
    // The same corner as in the script's TextOut, with the measured width and height.
    const QRect box(10, 8, extent.width(), extent.height());
    int ink = 0;
    // Sets the alpha bits before comparing, so that a pixel counts as ink by its colour alone. The
    // bitmap starts white, hence anything else comes from the text, and all of it must lie inside
    // the measured box.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRgb(255, 255, 255) != (image.pixel(x, y) | 0xFF000000u)) {
                ++ink;
                EXPECT_TRUE(box.contains(x, y)) << x << "," << y;
            }
    // A blank picture would pass the box check, so some ink is required too.
    EXPECT_GT(ink, 20);
}

} // namespace
