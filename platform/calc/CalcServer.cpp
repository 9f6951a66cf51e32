/*
 * Serves the automation object Excel.Application by turning property and method calls into JSON
 * requests for an office process. A caller starts at the application object and walks down through
 * workbook, sheet and range; these objects hold little more than a position or a name, and share
 * one session with the transport, the waiting settings and the workbook state. Invoke finds the
 * member, checks the argument count and runs its callable, which sends a request through the
 * session. Formatting requests are collected and sent in batches, so their errors may surface in a
 * later call. A workbook must be added before the active objects can be reached, and the session
 * ends on Quit or when its last object is released.
 */
#include "platform/calc/CalcServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <functional>
#include <vector>

#include "platform/calc/CalcBridge.h"
#include "platform/calc/CalcTranslate.h"
#include "platform/calc/CalcTransport.h"
#include "platform/gui/Desktop.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/rtl/PictureSlot.h"
#include "platform/rtl/SafeFiles.h"

namespace {

// Used both as the identifier the server is registered under and as the error source handed back
// by Invoke, so a change here reaches callers in two places.
const QString ServerName = QStringLiteral("Excel.Application");
// Numbers callers pass in. The members that take them compare against these values and refuse
// others, instead of passing an unknown number on to the office.
constexpr int xlWorkbookNormal = -4143;
constexpr int xlPageBreakManual = -4135;
constexpr int xlContinuous = 1;
constexpr int xlLineStyleNone = -4142;

// A call the model does not allow with these values (the caller sees DISP_E_TYPEMISMATCH).
KILNAR_EXCEPTION_CLASS(ECalcTypeMismatch, Exception)

// What every object of one application shares: the transport and the state of the session.
class TCalcSession
{
public:
    explicit TCalcSession(std::unique_ptr<TCalcTransport> transport) : transport_(std::move(transport)) {}

    // Runs when the last object holding the session is released, since they share it by
    // shared_ptr. After Quit ended_ is already set, so nothing is opened then, even for a visible
    // server.
    ~TCalcSession()
    {
        if (ended_)
            return;
        // Released without Quit: a visible server shows what it saved; either way it ends.
        const QString shown = Visible ? SavedFile : QString();
        // The office is ended before the desktop opens the saved file, so the two do not have the
        // document open together.
        End();
        if (!shown.isEmpty())
            DesktopOpenFile(shown);
    }

    // Main way to the transport. A batched request returns a null value at once, before the office
    // has seen it; other requests first push out what is waiting, so the office receives
    // everything in the order of the calls.
    QJsonValue Send(QJsonObject request)
    {
        if (ended_)
            throw ECalcServerEnded(QStringLiteral("the spreadsheet server ended"));
        // Settings that answer nothing wait and go together, in their order, before the next
        // request that answers something or reads the sheet: the office then takes thousands of
        // them in a few calls. A failure among them is reported by the call that sends them.
        if (Batched(request.value(QStringLiteral("op")).toString())) {
            pending_.append(request);
            // Reaching the limit sends the queue from within a plain setting. For example 4500
            // settings followed by a save go out as 2000, 2000 and, just before the save, 500.
            if (pending_.size() >= MaxBatch)
                Flush();
            return QJsonValue();
        }
        Flush();
        return transport_->Request(request);
    }

    void Flush()
    {
        if (pending_.isEmpty())
            return;
        // The queue is copied and emptied before sending. If the request throws, the same settings
        // are not sent a second time by the next call.
        const QJsonArray requests = pending_;
        pending_ = QJsonArray();
        // A single waiting setting goes as it is, without the batch wrapper.
        if (requests.size() == 1) {
            transport_->Request(requests[0].toObject());
            return;
        }
        QJsonObject batch;
        batch.insert(QStringLiteral("op"), QStringLiteral("batch"));
        batch.insert(QStringLiteral("requests"), requests);
        transport_->Request(batch);
    }

    // The name is inserted last, so it replaces an "op" entry that the given request might already
    // carry. The request is taken by value and the caller's object stays unchanged.
    QJsonValue Op(const char *op, QJsonObject request = {})
    {
        request.insert(QStringLiteral("op"), QLatin1String(op));
        return Send(request);
    }

    void RequireBook() const
    {
        if (!HasBook)
            throw ECalcError(QStringLiteral("There is no open workbook."));
    }

    // Ends the session once; further calls return at the top. Errors from the office are swallowed
    // here, because this also runs from the destructor, where an exception would end the program.
    void End()
    {
        if (ended_)
            return;
        // The waiting settings have a try block of their own, so a failure among them does not
        // keep the close and terminate requests below from being sent.
        try {
            Flush();
        } catch (const Exception &) {
        }
        pending_ = QJsonArray();
        try {
            // Without a workbook there is nothing to close. If the close fails, terminate is
            // skipped, but Shutdown below still runs.
            if (HasBook)
                Op("close");
            Op("terminate");
        } catch (const Exception &) {
        }
        // Set only after the requests above, because Send refuses everything once ended_ is true.
        ended_ = true;
        transport_->Shutdown();
    }

    // Becomes true once the office has created the workbook and is not reset, so a session has one
    // workbook in its whole life.
    bool HasBook = false;
    bool Visible = false;
    bool ScreenUpdating = true;
    bool DisplayAlerts = true;
    // Full name of the last successful save, empty until then. The destructor opens this file when
    // the server was visible.
    QString SavedFile;
    // Number of pictures pasted through this session. It is also the upper bound for picture
    // indexes, so it must rise only after the office has accepted a picture.
    int Pictures = 0;

private:
    // Only requests whose answer nobody reads may be listed, since the caller gets a null value
    // for them. "shapeget" must stay out because its geometry is read, and "new" and "graphic"
    // because the session's state is changed on the strength of their success.
    static bool Batched(const QString &op)
    {
        static const QStringList ops = {"cells", "rows", "columns", "rowbreak", "merge", "border",
                                        "numberformat", "style", "pagestyle", "gridlines"};
        return ops.contains(op);
    }
    static constexpr int MaxBatch = 2000;

    std::unique_ptr<TCalcTransport> transport_;
    QJsonArray pending_;
    bool ended_ = false;
};

using Args = QList<Variant>;
using Session = std::shared_ptr<TCalcSession>;

// The base of every object: a table of members found by name in any case.
class TCalcObject : public IDispatch, public std::enable_shared_from_this<TCalcObject>
{
public:
    explicit TCalcObject(Session session) : session_(std::move(session)) {}

    // The id is the member's position plus one, so the first member added has id 1. Ids hold for
    // one type of object only: the same number means another member elsewhere. If two members
    // shared a name, the first would win.
    DISPID GetIDsOfNames(const QString &name) override
    {
        for (size_t i = 0; i < members_.size(); ++i)
            if (members_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                return DISPID(i + 1);
        return DISPID_UNKNOWN;
    }

    // Runs one member and turns C++ exceptions into result codes. Flags other than a property put
    // all lead to the getter, so methods and property reads are registered the same way.
    HRESULT Invoke(DISPID dispId, quint16 flags, TDispParams &params, Variant *result, TExcepInfo &info) override
    {
        if (dispId < 1 || size_t(dispId) > members_.size())
            return DISP_E_UNKNOWNNAME;
        const Member &m = members_[dispId - 1];
        Args args;
        Variant value;
        const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
        // OLE passes arguments last one first, so they are read backwards to get the order of the
        // call. For a put with an index, {value, index} becomes {index, value}, and the value is
        // then taken from the end.
        for (auto a = params.Args.crbegin(); a != params.Args.crend(); ++a)
            args << *a;
        if (put) {
            // By OLE convention the new value of a put is marked with the named argument
            // DISPID_PROPERTYPUT; a put without it is refused as a wrong count.
            if (args.isEmpty() || !params.NamedArgs.contains(DISPID_PROPERTYPUT))
                return DISP_E_BADPARAMCOUNT;
            value = args.takeLast();
        }
        if (put ? !m.Put : !m.Get)
            return DISP_E_MEMBERNOTFOUND;
        // Counted after the value has been taken off, so a plain property put has zero arguments
        // here, which is what AddPut registers.
        if (args.size() < m.MinArgs || args.size() > m.MaxArgs)
            return DISP_E_BADPARAMCOUNT;
        try {
            if (put) {
                m.Put(args, value);
            } else {
                Variant answer = m.Get(args);
                if (result)
                    *result = answer;
            }
            // ECalcTypeMismatch is itself an Exception, so its handler must stay ahead of the
            // general one below, or callers would get DISP_E_EXCEPTION instead of a type mismatch.
            return S_OK;
        } catch (const ECalcTypeMismatch &) {
            return DISP_E_TYPEMISMATCH;
        } catch (const EVariantError &) {
            return DISP_E_TYPEMISMATCH;
        } catch (const Exception &e) {
            info.Source = ServerName;
            info.Description = e.Message();
            return DISP_E_EXCEPTION;
        }
    }

    void FlushSession() { session_->Flush(); }

protected:
    using Getter = std::function<Variant(const Args &)>;
    using Putter = std::function<void(const Args &, const Variant &)>;

    // Registers a member from a constructor. The callables capture a plain this and live in the
    // same object; capturing a shared pointer to it instead would form a cycle, and the session
    // would then not be released. An empty get or put makes that direction answer
    // DISP_E_MEMBERNOTFOUND.
    void Add(const char *name, int minArgs, int maxArgs, Getter get, Putter put = {})
    {
        members_.push_back(Member{QLatin1String(name), minArgs, maxArgs, std::move(get), std::move(put)});
    }
    void AddPut(const char *name, Putter put) { Add(name, 0, 0, {}, std::move(put)); }

    // Needs an object already owned by a shared_ptr, so it may be called from a getter but not
    // from a constructor.
    Variant Self() { return Variant::FromDispatch(shared_from_this()); }

    Session session_;

private:
    struct Member
    {
        QString Name;
        int MinArgs, MaxArgs;
        Getter Get;
        Putter Put;
    };
    std::vector<Member> members_;
};

// Creates the object with make_shared, which shared_from_this in the base depends on, and wraps it
// as the value a getter returns.
template <class T, class... A>
Variant Make(A &&...a)
{
    return Variant::FromDispatch(std::make_shared<T>(std::forward<A>(a)...));
}

int IntArg(const Variant &v)
{
    return v.AsInteger();
}

QJsonObject Props(std::initializer_list<std::pair<QString, QJsonValue>> props)
{
    QJsonObject o;
    for (const auto &[k, v] : props)
        o.insert(k, v);
    return o;
}

// Describes an enumeration value as its type name plus the member's name, so the other side can
// tell it from an ordinary string such as a font name.
QJsonObject EnumValue(const char *type, const QString &value)
{
    return Props({{QStringLiteral("enum"), QLatin1String(type)}, {QStringLiteral("value"), value}});
}

// ---- styles, fonts, interiors ----

class TCalcStyle;

// Font and Interior of a named style: each put sets the style's properties.
class TCalcStylePart : public TCalcObject
{
public:
    TCalcStylePart(Session s, QString style, bool font) : TCalcObject(std::move(s)), style_(std::move(style))
    {
        if (font) {
            AddPut("Bold", [this](const Args &, const Variant &v) {
                Set(QStringLiteral("CharWeight"), v.AsBoolean() ? 150.0 : 100.0);
            });
            AddPut("Italic", [this](const Args &, const Variant &v) {
                Set(QStringLiteral("CharPosture"),
                    EnumValue("com.sun.star.awt.FontSlant", v.AsBoolean() ? QStringLiteral("ITALIC") : QStringLiteral("NONE")));
            });
            AddPut("Underline", [this](const Args &, const Variant &v) {
                Set(QStringLiteral("CharUnderline"), v.AsBoolean() ? 1 : 0);
            });
            AddPut("Name", [this](const Args &, const Variant &v) { Set(QStringLiteral("CharFontName"), v.AsString()); });
            AddPut("Size", [this](const Args &, const Variant &v) { Set(QStringLiteral("CharHeight"), v.AsDouble()); });
            AddPut("Color", [this](const Args &, const Variant &v) {
                Set(QStringLiteral("CharColor"), ColorToCalc(v.AsInteger()));
            });
        } else {
            // Read as 64 bits so that a wide value reaches the range test: 16777215 (0xFFFFFF) is
            // still a colour, 16777216 and negative values are not. A real colour also clears the
            // transparent flag, otherwise it would stay hidden after an earlier "none".
            AddPut("Color", [this](const Args &, const Variant &v) {
                // A value beyond 24 bits is no colour (the program's "none"): no fill.
                const qint64 color = v.AsInt64();
                QJsonObject p;
                if (color < 0 || color > 0xFFFFFF) {
                    p.insert(QStringLiteral("IsCellBackgroundTransparent"), true);
                } else {
                    p.insert(QStringLiteral("CellBackColor"), ColorToCalc(qint32(color)));
                    p.insert(QStringLiteral("IsCellBackgroundTransparent"), false);
                }
                SetAll(p);
            });
        }
    }

private:
    void Set(const QString &name, const QJsonValue &value)
    {
        QJsonObject p;
        p.insert(name, value);
        SetAll(p);
    }
    // The properties travel in one request, so a background colour and its transparency flag
    // cannot be separated by a batch limit.
    void SetAll(const QJsonObject &props)
    {
        session_->Op("style", Props({{QStringLiteral("name"), style_}, {QStringLiteral("props"), props}}));
    }
    QString style_;
};

// A handle that knows its style only by name. Two handles with the same name act on the same
// style, and Item makes one without asking the office whether the style exists.
class TCalcStyle : public TCalcObject
{
public:
    TCalcStyle(Session s, QString name) : TCalcObject(std::move(s)), name_(std::move(name))
    {
        Add("Name", 0, 0, [this](const Args &) { return Variant(name_); });
        Add("Font", 0, 0, [this](const Args &) { return Make<TCalcStylePart>(session_, name_, true); });
        Add("Interior", 0, 0, [this](const Args &) { return Make<TCalcStylePart>(session_, name_, false); });
        AddPut("HorizontalAlignment", [this](const Args &, const Variant &v) {
            // An alignment without a counterpart comes back as an empty name and is refused before
            // anything is queued, so the caller hears of it at this very call.
            const QString name = HoriJustifyName(v.AsInteger());
            if (name.isEmpty())
                throw ECalcTypeMismatch(QString());
            Set(QStringLiteral("HoriJustify"), EnumValue("com.sun.star.table.CellHoriJustify", name));
        });
        AddPut("VerticalAlignment", [this](const Args &, const Variant &v) {
            const int value = VertJustifyValue(v.AsInteger());
            if (value < 0)
                throw ECalcTypeMismatch(QString());
            Set(QStringLiteral("VertJustify"), value);
        });
        AddPut("Orientation", [this](const Args &, const Variant &v) {
            Set(QStringLiteral("RotateAngle"), RotateAngle(v.AsInteger()));
        });
    }

private:
    void Set(const QString &name, const QJsonValue &value)
    {
        QJsonObject p;
        p.insert(name, value);
        session_->Op("style", Props({{QStringLiteral("name"), name_}, {QStringLiteral("props"), p}}));
    }
    QString name_;
};

class TCalcStyles : public TCalcObject
{
public:
    explicit TCalcStyles(Session s) : TCalcObject(std::move(s))
    {
        // The request has no properties and is batched, so the handle is returned before the
        // office has seen the style. That works because later settings of the style queue up
        // behind it. A second argument is accepted and ignored.
        Add("Add", 1, 2, [this](const Args &a) {
            const QString name = a[0].AsString();
            if (name.isEmpty())
                throw ECalcTypeMismatch(QString());
            session_->Op("style", Props({{QStringLiteral("name"), name}, {QStringLiteral("props"), QJsonObject()}}));
            return Make<TCalcStyle>(session_, name);
        });
        Add("Item", 1, 1, [this](const Args &a) { return Make<TCalcStyle>(session_, a[0].AsString()); });
    }
};

// ---- ranges ----

enum TRangeKind { rkCells, rkRows, rkColumns };

class TCalcBorder : public TCalcObject
{
public:
    TCalcBorder(Session s, TCalcRects rects, int item) : TCalcObject(std::move(s)), rects_(std::move(rects))
    {
        // Edge numbers of the Borders collection: 7 left, 8 top, 9 bottom, 10 right. Another
        // number fails when the border is fetched, before a line style can be set.
        static const QHash<int, QString> edges = {{7, QStringLiteral("LeftLine")},
                                                  {10, QStringLiteral("RightLine")},
                                                  {8, QStringLiteral("TopLine")},
                                                  {9, QStringLiteral("BottomLine")}};
        if (!edges.contains(item))
            throw ECalcError(QStringLiteral("Unable to get the Item property of the Borders class"));
        edge_ = edges.value(item);
        AddPut("LineStyle", [this](const Args &, const Variant &v) {
            const int style = v.AsInteger();
            if (style == xlLineStyleNone)
                return;
            if (style != xlContinuous)
                throw ECalcTypeMismatch(QString());
            session_->Op("border", Props({{QStringLiteral("ranges"), RectsToJson(rects_)}, {QStringLiteral("edge"), edge_}}));
        });
    }

private:
    TCalcRects rects_;
    QString edge_;
};

class TCalcBorders : public TCalcObject
{
public:
    TCalcBorders(Session s, TCalcRects rects) : TCalcObject(std::move(s)), rects_(std::move(rects))
    {
        Add("Item", 1, 1, [this](const Args &a) { return Make<TCalcBorder>(session_, rects_, IntArg(a[0])); });
    }

private:
    TCalcRects rects_;
};

// One or more rectangles of cells, counted from zero with both ends included. Each property
// applies to the whole list unless it says otherwise. The list must not be empty, since indexed
// rows, columns and pasting read its first entry.
class TCalcRange : public TCalcObject
{
public:
    TCalcRange(Session s, TCalcRects rects, TRangeKind kind)
        : TCalcObject(std::move(s)), rects_(std::move(rects)), kind_(kind)
    {
        Add("Cells", 0, 0, [this](const Args &) { return Make<TCalcRange>(session_, rects_, rkCells); });
        Add("Rows", 0, 1, [this](const Args &a) { return Part(a, rkRows); });
        Add("Columns", 0, 1, [this](const Args &a) { return Part(a, rkColumns); });
        Add("Borders", 0, 1, [this](const Args &a) {
            return a.isEmpty() ? Make<TCalcBorders>(session_, rects_) : Make<TCalcBorder>(session_, rects_, IntArg(a[0]));
        });
        Add("Select", 0, 0, [](const Args &) { return Variant(true); });
        AddPut("Style", [this](const Args &, const Variant &v) { Cells(QStringLiteral("CellStyle"), v.AsString()); });
        // Only True sends a request; False leaves the cells as they are.
        AddPut("MergeCells", [this](const Args &, const Variant &v) {
            if (v.AsBoolean())
                session_->Op("merge", Props({{QStringLiteral("ranges"), RectsToJson(rects_)}}));
        });
        AddPut("WrapText", [this](const Args &, const Variant &v) { Cells(QStringLiteral("IsTextWrapped"), v.AsBoolean()); });
        // Heights arrive in points, while column widths have a unit of their own, hence the two
        // different conversions.
        AddPut("RowHeight", [this](const Args &, const Variant &v) {
            Lines("rows", QStringLiteral("Height"), PointsTo100thMm(v.AsDouble()));
        });
        AddPut("ColumnWidth", [this](const Args &, const Variant &v) {
            Lines("columns", QStringLiteral("Width"), ColumnWidthTo100thMm(v.AsDouble()));
        });
        AddPut("NumberFormat", [this](const Args &, const Variant &v) {
            session_->Op("numberformat", Props({{QStringLiteral("ranges"), RectsToJson(rects_)},
                                                {QStringLiteral("format"), NumberFormatToCalc(v.AsString())}}));
        });
        // Every block is given the same value, shaped to that block's size: rows 2 to 4 and
        // columns 0 to 1 ask for 3 rows by 2 columns. "data" is not batched, so waiting settings
        // go first and an error shows in this call.
        AddPut("Value", [this](const Args &, const Variant &v) {
            for (const TCalcRect &r : rects_) {
                const TCalcRect b = Bounded(r);
                session_->Op("data", Props({{QStringLiteral("range"), RectsToJson({b})[0]},
                                            {QStringLiteral("rows"),
                                             ValueArrayToCalc(v, b.Row1 - b.Row0 + 1, b.Col1 - b.Col0 + 1)}}));
            }
        });
        AddPut("PageBreak", [this](const Args &, const Variant &v) {
            if (v.AsInteger() != xlPageBreakManual)
                throw ECalcTypeMismatch(QString());
            // One break per block, at its first row: a block of rows 5 to 8 breaks at row 5. A
            // block starting at row 0 is skipped, as there is nothing above it to separate.
            for (const TCalcRect &r : rects_)
                if (r.Row0 > 0)
                    session_->Op("rowbreak", Props({{QStringLiteral("row"), r.Row0}}));
        });
        // Takes the picture from the program's own picture slot and ignores the arguments. It is
        // placed at the top left cell of the first block, given as column then row, with its bytes
        // in Base64 because JSON carries text.
        Add("PasteSpecial", 0, 6, [this](const Args &) {
            const TSlotPicture picture = PictureSlotGet();
            if (picture.IsEmpty())
                throw ECalcError(QStringLiteral("PasteSpecial method of Range class failed"));
            session_->Op("graphic", Props({{QStringLiteral("cell"), QJsonArray{rects_[0].Col0, rects_[0].Row0}},
                                           {QStringLiteral("format"), picture.Format},
                                           {QStringLiteral("data"), QString::fromLatin1(picture.Bytes.toBase64())}}));
            // Reached only when the request above did not throw, so the count matches the pictures
            // the office has taken.
            ++session_->Pictures;
            return Variant(true);
        });
    }

private:
    // The whole sheet's value block is bounded by the office's size.
    static TCalcRect Bounded(const TCalcRect &r)
    {
        return r.WholeSheet() ? TCalcRect{0, 0, CalcMaxCol, CalcMaxRow} : r;
    }

    // Without an index the result keeps all blocks and only changes kind; with one it is a single
    // row or column of the first block.
    Variant Part(const Args &a, TRangeKind kind)
    {
        if (a.isEmpty())
            return Make<TCalcRange>(session_, rects_, kind);
        // The n-th row or column of the first block, counted from 1.
        const int n = IntArg(a[0]);
        const TCalcRect r = Bounded(rects_[0]);
        TCalcRect item = r;
        if (kind == rkRows) {
            // For a block with rows 2 to 9, Rows(2) gives 2 + 2 - 1 = row 3, keeping the block's
            // columns. The limit tested is the end of the sheet, not of the block, so an index
            // beyond the block is allowed.
            item.Row0 = item.Row1 = r.Row0 + n - 1;
            if (n < 1 || item.Row0 > CalcMaxRow)
                throw ECalcError(QStringLiteral("Unable to get the Rows property"));
        } else {
            item.Col0 = item.Col1 = r.Col0 + n - 1;
            if (n < 1 || item.Col0 > CalcMaxCol)
                throw ECalcError(QStringLiteral("Unable to get the Columns property"));
        }
        return Make<TCalcRange>(session_, TCalcRects{item}, kind);
    }

    void Cells(const QString &name, const QJsonValue &value)
    {
        QJsonObject p;
        p.insert(name, value);
        session_->Op("cells", Props({{QStringLiteral("ranges"), RectsToJson(rects_)}, {QStringLiteral("props"), p}}));
    }

    void Lines(const char *op, const QString &name, int value)
    {
        QJsonObject p;
        p.insert(name, value);
        session_->Op(op, Props({{QStringLiteral("ranges"), RectsToJson(rects_)}, {QStringLiteral("props"), p}}));
    }

    TCalcRects rects_;
    TRangeKind kind_;
};

// ---- pictures, page setup, window ----

class TCalcPicture : public TCalcObject
{
public:
    TCalcPicture(Session s, int index) : TCalcObject(std::move(s)), index_(index)
    {
        // Registers four properties with one pair of callables. Left and Top become the keys x and
        // y, the others their names in lower case; the key is captured by value because it ends
        // with the loop turn.
        for (const char *name : {"Left", "Top", "Width", "Height"}) {
            const QString key = QString::fromLatin1(name) == QLatin1String("Left")  ? QStringLiteral("x")
                                : QString::fromLatin1(name) == QLatin1String("Top") ? QStringLiteral("y")
                                                                                    : QString::fromLatin1(name).toLower();
            Add(name, 0, 0,
                [this, key](const Args &) {
                    // The geometry is asked for on each read and not kept, so it reflects settings
                    // sent before. A key absent from the answer reads as 0.
                    const QJsonObject geometry =
                        session_->Op("shapeget", Props({{QStringLiteral("index"), index_}})).toObject();
                    return Variant(HundredthMmToPoints(geometry.value(key).toInt()));
                },
                [this, key](const Args &, const Variant &v) {
                    const int mm100 = PointsTo100thMm(v.AsDouble());
                    // The size is tested after conversion, so a tiny positive size that comes out
                    // as 0 is refused too. Positions have no such limit.
                    if ((key == QLatin1String("width") || key == QLatin1String("height")) && mm100 < 1)
                        throw ECalcError(QStringLiteral("The size of a picture must be positive"));
                    session_->Op("shape", Props({{QStringLiteral("index"), index_}, {key, mm100}}));
                });
        }
    }

private:
    int index_;
};

class TCalcPictures : public TCalcObject
{
public:
    explicit TCalcPictures(Session s) : TCalcObject(std::move(s))
    {
        Add("Count", 0, 0, [this](const Args &) { return Variant(session_->Pictures); });
        Add("Item", 1, 1, [this](const Args &a) { return Item(IntArg(a[0])); });
    }
    // Callers count from 1 and the office side from 0: Item(1) is index 0, and with three pictures
    // Item(4) fails.
    Variant Item(int k)
    {
        if (k < 1 || k > session_->Pictures)
            throw ECalcError(QStringLiteral("Unable to get the Pictures property of the Worksheet class"));
        return Make<TCalcPicture>(session_, k - 1);
    }
};

class TCalcPageSetup : public TCalcObject
{
public:
    explicit TCalcPageSetup(Session s) : TCalcObject(std::move(s))
    {
        const std::pair<const char *, const char *> margins[] = {{"LeftMargin", "LeftMargin"},
                                                                 {"RightMargin", "RightMargin"},
                                                                 {"TopMargin", "TopMargin"},
                                                                 {"BottomMargin", "BottomMargin"}};
        for (const auto &[member, property] : margins) {
            const QString name = QLatin1String(property);
            AddPut(member, [this, name](const Args &, const Variant &v) { Set(name, PointsTo100thMm(v.AsDouble())); });
        }
        // 1 is portrait and 2 is landscape; other values are refused before a request is made.
        AddPut("Orientation", [this](const Args &, const Variant &v) {
            const int o = v.AsInteger();
            if (o != 1 && o != 2)
                throw ECalcTypeMismatch(QString());
            Set(QStringLiteral("IsLandscape"), o == 2);
        });
    }

private:
    void Set(const QString &name, const QJsonValue &value)
    {
        QJsonObject p;
        p.insert(name, value);
        session_->Op("pagestyle", Props({{QStringLiteral("props"), p}}));
    }
};

class TCalcWindow : public TCalcObject
{
public:
    explicit TCalcWindow(Session s) : TCalcObject(std::move(s))
    {
        AddPut("DisplayGridlines", [this](const Args &, const Variant &v) {
            session_->RequireBook();
            session_->Op("gridlines", Props({{QStringLiteral("value"), v.AsBoolean()}}));
        });
    }
};

class TCalcWorksheet : public TCalcObject
{
public:
    explicit TCalcWorksheet(Session s) : TCalcObject(std::move(s))
    {
        Add("PageSetup", 0, 0, [this](const Args &) { return Make<TCalcPageSetup>(session_); });
        // One argument is a complete address, two are the corners of a range. Text that cannot be
        // parsed fails here, without a request to the office.
        Add("Range", 1, 2, [this](const Args &a) {
            TCalcRects rects;
            const bool ok = a.size() == 1 ? ParseCalcAddress(a[0].AsString(), rects)
                                          : ParseCalcAddressPair(a[0].AsString(), a[1].AsString(), rects);
            if (!ok)
                throw ECalcError(QStringLiteral("Method 'Range' of object '_Worksheet' failed"));
            return Make<TCalcRange>(session_, rects, rkCells);
        });
        Add("Cells", 0, 0, [this](const Args &) { return Make<TCalcRange>(session_, TCalcRects{TCalcRect::Sheet()}, rkCells); });
        Add("Rows", 0, 1, [this](const Args &a) { return Lines(a, rkRows); });
        Add("Columns", 0, 1, [this](const Args &a) { return Lines(a, rkColumns); });
        Add("Pictures", 0, 1, [this](const Args &a) {
            auto pictures = std::make_shared<TCalcPictures>(session_);
            return a.isEmpty() ? Variant::FromDispatch(pictures) : pictures->Item(IntArg(a[0]));
        });
    }

private:
    // Leaves the indexing to the range object, so sheet and range follow the same rules. Rows(3)
    // on the sheet starts from row 0 and gives 0 + 3 - 1 = row 2 over the full width.
    Variant Lines(const Args &a, TRangeKind kind)
    {
        const Variant all = Make<TCalcRange>(session_, TCalcRects{TCalcRect::Sheet()}, kind);
        if (a.isEmpty())
            return all;
        return OleGet(all, kind == rkRows ? QStringLiteral("Rows") : QStringLiteral("Columns"), {a[0]});
    }
};

class TCalcWorksheets : public TCalcObject
{
public:
    explicit TCalcWorksheets(Session s) : TCalcObject(std::move(s))
    {
        Add("Item", 1, 1, [this](const Args &a) { return Item(a[0]); });
        Add("Count", 0, 0, [](const Args &) { return Variant(1); });
    }
    // The workbook is presented with a single sheet, reachable as number 1. A sheet name is not
    // numeric and fails like a wrong number.
    Variant Item(const Variant &index)
    {
        if (!VarIsNumeric(index) || index.AsInteger() != 1)
            throw ECalcError(QStringLiteral("Subscript out of range"));
        return Make<TCalcWorksheet>(session_);
    }
};

// Why the office could not store into `folder`, when the system can tell: a full disk. Empty
// otherwise (the office does not say).
QString StoreFailureReason(const QString &folder)
{
    struct statvfs fs;
    // Less than 1 MiB available to ordinary users counts as full: with blocks of 4096 bytes, 255
    // free blocks do and 256 do not. The cast makes the product 64 bits wide.
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && quint64(fs.f_bavail) * fs.f_frsize < 1024 * 1024)
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    return QString();
}

// Copies the finished file into the writer; false with the writer's error when a write is refused.
bool CopyInto(SafeFileWriter &writer, const QString &path, QString &error)
{
    QFile file(path);
    if (!OpenRegularFile(file, &error))
        return false;
    // Reads at most 1 MiB at a time, so memory use does not grow with the workbook. The read error
    // is tested before the chunk is appended, which keeps a failed read from passing as the end of
    // the file.
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (file.error() != QFileDevice::NoError) {
            error = file.errorString();
            return false;
        }
        if (!writer.Append(chunk)) {
            error = writer.ErrorString();
            return false;
        }
    }
    return true;
}

class TCalcWorkbook : public TCalcObject
{
public:
    explicit TCalcWorkbook(Session s) : TCalcObject(std::move(s))
    {
        Add("WorkSheets", 0, 1, [this](const Args &a) {
            auto sheets = std::make_shared<TCalcWorksheets>(session_);
            return a.isEmpty() ? Variant::FromDispatch(sheets) : sheets->Item(a[0]);
        });
        Add("Styles", 0, 0, [this](const Args &) { return Make<TCalcStyles>(session_); });
        Add("SaveAs", 1, 12, [this](const Args &a) {
            SaveAs(a);
            return Variant(true);
        });
    }

private:
    // Saves in stages: check the name, open the writer, let the office store into the staging
    // folder, copy, commit. Each stage throws on failure, so the commit is reached only with a
    // complete copy.
    void SaveAs(const Args &a)
    {
        session_->RequireBook();
        const QString name = a[0].AsString();
        // An omitted optional argument arrives in OLE as an error value, so varError means no
        // format was given. Arguments after the format are ignored.
        if (a.size() > 1 && VarType(a[1]) != varError && a[1].AsInteger() != xlWorkbookNormal)
            throw ECalcError(QStringLiteral("This file format is not supported: %1").arg(a[1].AsInteger()));
        const QFileInfo info(name);
        if (name.isEmpty() || !info.isAbsolute())
            throw ECalcError(QStringLiteral("Cannot save as \"%1\": not a full file name").arg(name));
        // A file that cannot be written is told as the program's other writers tell it: the file,
        // in the program's language, and the system's reason; the office's own words may follow.
        if (info.exists() && !info.isFile())
            throw ECalcError(FileErrorText(FileErrorKind::Create, name, NotRegularFileReason()));
        // Written beside the file under another name and renamed over it only when complete.
        SafeFileWriter writer(name);
        // Opened before the office is asked to store, so a target that cannot be created fails
        // without the cost of a store.
        if (!writer.Open())
            throw ECalcError(writer.CreateErrorText());
        // The office stores into a folder of the program's own beside the file (on its disk, which
        // a full disk then concerns; a killed program's goes with the next save of that file),
        // and the writer copies the file into place: a refused write then comes with the
        // system's reason, which the office does not give.
        WriterFolder stage(name);
        QString reason;
        const QString stageFolder = stage.Path(&reason);
        if (stageFolder.isEmpty())
            throw ECalcError(FileErrorText(FileErrorKind::Write, name, reason));
        const QString staged = stageFolder + QStringLiteral("/book.xls");
        // This request also sends the settings still waiting, so a failure in one of them lands in
        // this handler and is reported as a failed write, with the office's message when the disk
        // is not full.
        try {
            session_->Op("store", Props({{QStringLiteral("url"), QUrl::fromLocalFile(staged).toString()},
                                         {QStringLiteral("filter"), QStringLiteral("MS Excel 97")}}));
        } catch (const Exception &e) {
            // A full disk is said in the system's words; the office's own message only where the
            // system gives no reason.
            const QString why = StoreFailureReason(stageFolder);
            throw ECalcError(FileErrorText(FileErrorKind::Write, name, why) + (why.isEmpty() ? u'\n' + e.Message() : QString()));
        }
        QString error;
        if (!CopyInto(writer, staged, error))
            throw ECalcError(FileErrorText(FileErrorKind::Write, name, error));
        if (!writer.Commit())
            throw ECalcError(writer.RenameFailed() ? writer.CreateErrorText() : writer.WriteErrorText());
        // Set only after the commit. A failed save leaves the name of the last good one in place
        // for the destructor.
        session_->SavedFile = name;
    }
};

class TCalcWorkbooks : public TCalcObject
{
public:
    explicit TCalcWorkbooks(Session s) : TCalcObject(std::move(s))
    {
        Add("Add", 0, 1, [this](const Args &) {
            if (session_->HasBook)
                throw ECalcError(QStringLiteral("This server holds one workbook at a time"));
            // "new" is answered before HasBook is set. If it fails, the session still counts as
            // empty: Add may be tried again and End sends no close.
            session_->Op("new");
            session_->HasBook = true;
            // Screen updating may have been switched off before there was a workbook to lock; that
            // choice is carried out now.
            if (!session_->ScreenUpdating)
                session_->Op("lock");
            return Make<TCalcWorkbook>(session_);
        });
        Add("Count", 0, 0, [this](const Args &) { return Variant(session_->HasBook ? 1 : 0); });
    }
};

class TCalcApplication : public TCalcObject
{
public:
    explicit TCalcApplication(Session s) : TCalcObject(std::move(s))
    {
        Add("Application", 0, 0, [this](const Args &) { return Self(); });
        Add("WorkBooks", 0, 0, [this](const Args &) { return Make<TCalcWorkbooks>(session_); });
        Add("ActiveWorkbook", 0, 0, [this](const Args &) {
            session_->RequireBook();
            return Make<TCalcWorkbook>(session_);
        });
        // Active objects are built anew on each call and hold just the session, so two of them are
        // interchangeable.
        Add("ActiveSheet", 0, 0, [this](const Args &) {
            session_->RequireBook();
            return Make<TCalcWorksheet>(session_);
        });
        Add("ActiveWindow", 0, 0, [this](const Args &) {
            session_->RequireBook();
            return Make<TCalcWindow>(session_);
        });
        Add("ScreenUpdating", 0, 0, [this](const Args &) { return Variant(session_->ScreenUpdating); },
            [this](const Args &, const Variant &v) {
                const bool on = v.AsBoolean();
                // Sends a request only for a real change with a workbook open, so locks and
                // unlocks stay paired. The flag is stored after the request, and keeps its old
                // value if that throws.
                if (on != session_->ScreenUpdating && session_->HasBook)
                    session_->Op(on ? "unlock" : "lock");
                session_->ScreenUpdating = on;
            });
        Add("DisplayAlerts", 0, 0, [this](const Args &) { return Variant(session_->DisplayAlerts); },
            [this](const Args &, const Variant &v) { session_->DisplayAlerts = v.AsBoolean(); });
        // Only remembered here, with no request to the office; it takes effect in the session's
        // destructor.
        Add("Visible", 0, 0, [this](const Args &) { return Variant(session_->Visible); },
            [this](const Args &, const Variant &v) { session_->Visible = v.AsBoolean(); });
        // Objects still held afterwards stay valid, but their requests fail with "the spreadsheet
        // server ended".
        Add("Quit", 0, 0, [this](const Args &) {
            session_->End();
            return Variant();
        });
    }
};

} // namespace

// The application is the first holder of the session, and objects made from it add themselves.
// Dropping the application alone therefore does not end the office while a range or sheet is still
// held.
std::shared_ptr<IDispatch> NewCalcApplication(std::unique_ptr<TCalcTransport> transport)
{
    auto session = std::make_shared<TCalcSession>(std::move(transport));
    return std::make_shared<TCalcApplication>(session);
}

// Sends waiting settings now, so that their errors appear here. It bypasses Invoke, so a failure
// arrives as a C++ exception and not as a result code. An object of another kind is left alone,
// and after Quit the queue is empty.
void FlushCalcRequests(const Variant &object)
{
    if (auto *calc = dynamic_cast<TCalcObject *>(object.AsDispatch().get()))
        calc->FlushSession();
}

void RegisterCalcServer()
{
    // Each run of this factory starts a bridge and gives the application a session of its own.
    // Both texts go into one arg call, which fills them in together, so a percent sign in the
    // first cannot be taken for a placeholder.
    RegisterAutomationObject(ServerName, [] {
        std::unique_ptr<TCalcTransport> transport;
        try {
            transport = StartCalcBridge();
        } catch (const Exception &e) {
            // As for an identifier without a server, with what is missing on a line of its own.
            throw EOleError(QStringLiteral("Invalid class string: '%1'\n%2").arg(ServerName, e.Message()));
        }
        return NewCalcApplication(std::move(transport));
    });
}
