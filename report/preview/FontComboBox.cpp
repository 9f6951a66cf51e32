/*
 * Builds the font picker's list, its block of recent fonts and its floating sample, and lays out a
 * text box with a button. Loaded, run by the first show or drop-down at the latest, leads through
 * Reset to PopulateList, which gathers the families and then puts the stored recent fonts above
 * them. FMRUCount marks the end of that block, so CloseUp, WriteMRU and DrawItem depend on it.
 * CloseUp reorders the block and has WriteMRU store it in the INI section that frxOpenRegistryKey
 * opens.
 */
#include "report/preview/FontComboBox.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/IniFile.h"

TfrxRegistryKeyStore frxOpenRegistryKey(const QString &key)
{
    // For "\Software\My\Tools\Fonts" the path becomes "My\Tools\Fonts", the store "My Tools" and
    // the section "Fonts". A key with no inner backslash, such as "Fonts", serves as both store
    // and section.
    QString path = key;
    while (path.startsWith(u'\\'))
        path.remove(0, 1);
    const QString software = QStringLiteral("Software\\");
    if (path.startsWith(software, Qt::CaseInsensitive))
        path = path.mid(software.size());
    QString store = path, section = path;
    const int last = path.lastIndexOf(u'\\');
    if (last >= 0) {
        store = path.left(last);
        section = path.mid(last + 1);
    }
    store.replace(u'\\', u' ');
    TfrxRegistryKeyStore result;
    result.Store = std::make_unique<IniFile>(SettingsStoreDir() + u'/' + store.trimmed() + QStringLiteral(".ini"));
    result.Section = section.trimmed();
    return result;
}

namespace {

QColor Sys(TColor color)
{
    return ColorToQColor(color);
}

// Our two small signs: two overlapping letters T for an outline font, a little printer for a
// font of the printer.
QImage TrueTypeSign()
{
    QImage img(12, 12, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const auto letterT = [&p](int x, int y, const QColor &color) {
        p.fillRect(QRect(x, y, 7, 2), color);
        p.fillRect(QRect(x + 2, y, 3, 1), color);
        p.fillRect(QRect(x + 3, y, 2, 8), color);
    };
    letterT(0, 0, QColor(128, 128, 128));
    letterT(4, 3, QColor(0, 0, 0));
    return img;
}

QImage DeviceSign()
{
    QImage img(12, 12, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(QRect(3, 0, 6, 4), Qt::white);
    p.setPen(QColor(0, 0, 0));
    p.drawRect(QRect(3, 0, 5, 4));
    p.fillRect(QRect(0, 4, 12, 5), QColor(128, 128, 128));
    p.fillRect(QRect(9, 5, 2, 1), QColor(0, 128, 0));
    p.fillRect(QRect(3, 9, 6, 3), Qt::white);
    p.drawRect(QRect(3, 9, 5, 2));
    return img;
}

// The list's way of finding a name: letter case ignored.
int IndexOfName(const QComboBox *combo, const QString &name)
{
    // Searching from the top finds the recent copy of a font before its entry in the full list,
    // which CloseUp relies on.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

TfrxFontPreview::TfrxFontPreview(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(200, 50);
    FPanel = new QLabel(this);
    FPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    FPanel->setLineWidth(1);
    FPanel->setAlignment(Qt::AlignCenter);
    FPanel->setAutoFillBackground(true);
    QPalette pal = FPanel->palette();
    pal.setColor(QPalette::Window, Sys(clWindow));
    pal.setColor(QPalette::WindowText, Sys(clWindowText));
    FPanel->setPalette(pal);
    QFont f = FPanel->font();
    f.setPointSize(18);
    FPanel->setFont(f);
    FPanel->setGeometry(rect());
    hide();
}

// DrawItem calls this for the highlighted row, so the sample follows the highlight; the family's
// name is its own sample text.
void TfrxFontPreview::ShowSample(const QString &family)
{
    FPanel->setGeometry(rect());
    QFont f(family);
    f.setPointSize(18);
    FPanel->setFont(f);
    FPanel->setText(family);
}

TfrxFontComboBox::TfrxFontComboBox(QWidget *parent) : TfrxCustomComboBox(parent)
{
    FSampleWindow = new TfrxFontPreview(this);
    // The signs come before Init, which takes the row height from them.
    FTrueTypeBitmap = TrueTypeSign();
    FDeviceBitmap = DeviceSign();
    SetDropDownCount(12);
    resize(150, height());
    SetImageWidth(16);
    SetReadOnly(true);
    Init();
    connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] { Reset(); });
}

TfrxFontComboBox::~TfrxFontComboBox() = default;

// Stores the key name without reading anything: the recent fonts under a new key appear at the
// next PopulateList, so set it before the list is filled.
void TfrxFontComboBox::SetRegKey(const QString &value)
{
    FMRURegKey = value.isEmpty() ? QString::fromLatin1(DefaultMRURegKey) : value;
}

int TfrxFontComboBox::FontType(int index) const
{
    return itemData(index, Qt::UserRole).toInt();
}

void TfrxFontComboBox::Loaded()
{
    FLoaded = true;
    Reset();
}

void TfrxFontComboBox::Reset()
{
    // SetItemIndex may report a click; FUpdating makes Click swallow it, so a refill does not look
    // like a choice by the user.
    FUpdating = true;
    PopulateList();
    if (IndexOfName(this, Text()) < 0)
        SetItemIndex(0);
    FUpdating = false;
}

void TfrxFontComboBox::InsertItem(int index, const QString &name, int fontType)
{
    insertItem(index, name, fontType);
}

void TfrxFontComboBox::PopulateList()
{
    // The families of the screen; printers of the print server bring no fonts of their own.
    QStringList names;
    QHash<QString, int> types;
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family) || IsCanvasOwnFamily(family))
            continue;
        // A family that several foundries supply comes as "Name [Foundry]": one entry by its name.
        QString name = family;
        // "Times [Abc]" is cut at position 5 to "Times"; a name that begins with the bracket part
        // keeps it, because foundry must be above 0.
        if (const int foundry = name.indexOf(QLatin1String(" [")); foundry > 0 && name.endsWith(u']'))
            name.truncate(foundry);
        const bool outline = QFontDatabase::isScalable(family) && !QFontDatabase::isBitmapScalable(family);
        const int type = outline ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE;
        // A second foundry's entry only adds the outline bit: raster first and outline next gives
        // 1 | 4 = 5, which BitmapOf shows as an outline font. The reverse order stays 4.
        if (types.contains(name.toLower())) {
            types[name.toLower()] |= type == TRUETYPE_FONTTYPE ? type : 0;
            continue;
        }
        types.insert(name.toLower(), type);
        names << name;
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    // The text is saved before clear and put back at the end, since emptying the list and setting
    // index -1 change the edit.
    const QString text = Text();
    const QSignalBlocker block(this);
    clear();
    for (const QString &name : names)
        InsertItem(count(), name, types.value(name.toLower()));

    if (FShowMRU) {
        FMRUCount = -1;
        const TfrxRegistryKeyStore key = frxOpenRegistryKey(FMRURegKey);
        // Each recent font is inserted at row 0, so the slots are read from 4 down to 0 to leave
        // Font0 on top. FMRUCount starts at -1 and ends at the index of the last recent row: three
        // fonts found give 2.
        for (int n = 4; n >= 0; --n) {
            const QString fontKey = QStringLiteral("Font%1").arg(n);
            const QString typeKey = QStringLiteral("FontType%1").arg(n);
            const QString name = key.Store->ReadString(key.Section, fontKey, QString());
            if (!name.isEmpty() && IndexOfName(this, name) >= 0) {
                InsertItem(0, name, key.Store->ReadInteger(key.Section, typeKey, 0));
                ++FMRUCount;
            } else {
                key.Store->WriteString(key.Section, fontKey, QString());
                key.Store->WriteInteger(key.Section, typeKey, 0);
            }
        }
    }
    // The list came new: the text stays, no item is chosen.
    setCurrentIndex(-1);
    lineEdit()->setText(text);
}

void TfrxFontComboBox::WriteMRU()
{
    const TfrxRegistryKeyStore key = frxOpenRegistryKey(FMRURegKey);
    for (int n = 0; n <= 4; ++n) {
        const bool used = n <= FMRUCount && n < count();
        key.Store->WriteString(key.Section, QStringLiteral("Font%1").arg(n), used ? itemText(n) : QString());
        key.Store->WriteInteger(key.Section, QStringLiteral("FontType%1").arg(n), used ? FontType(n) : 0);
    }
}

void TfrxFontComboBox::CloseUp()
{
    if (FSampleWindow)
        FSampleWindow->hide();
    const int index = ItemIndex();
    if (index > 0 && FShowMRU) {
        const QString name = itemText(index);
        const int type = FontType(index);
        // IndexOfName returns the uppermost match: an index above FMRUCount means the font stands
        // only in the full list.
        const int first = IndexOfName(this, name);
        {
            // Inserting, removing and selecting rows here must not reach listeners as new choices.
            const QSignalBlocker block(this);
            if (first > FMRUCount) {
                // Not yet a recent font: a copy goes to the top; five recent fonts at most.
                InsertItem(0, name, type);
                setCurrentIndex(0);
                // With five recent fonts FMRUCount is 4: the insertion moves the oldest from row 4
                // to row 5, and removing that row keeps the count. With fewer, the block grows by
                // one.
                if (FMRUCount > 3)
                    removeItem(5);
                else
                    ++FMRUCount;
            } else {
                const QString recent = itemText(first);
                const int recentType = FontType(first);
                removeItem(first);
                InsertItem(0, recent, recentType);
                setCurrentIndex(0);
            }
        }
        WriteMRU();
        update();
    }
    TfrxCustomComboBox::CloseUp();
}

void TfrxFontComboBox::DropDown()
{
    if (!FLoaded)
        Loaded();
    TfrxCustomComboBox::DropDown();
}

void TfrxFontComboBox::ListShown()
{
    if (ItemIndex() < 5 && count() > 0)
        view()->setCurrentIndex(model()->index(0, 0));
    if (!FSampleWindow)
        return;
    const QRect screenRect = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int x = origin.x() + width() + 1;
    // On a screen 1920 wide, a box 150 wide at 1800 puts the sample at 1951, where 200 more pixels
    // do not fit, so it moves to the left at 1599. right() is the last pixel, hence the + 1.
    if (x + FSampleWindow->width() > screenRect.right() + 1)
        x = origin.x() - FSampleWindow->width() - 1;
    const int y = DropsUp() ? origin.y() - FSampleWindow->height() : origin.y() + height();
    FSampleWindow->move(x, y);
    FSampleWindow->show();
}

const QImage *TfrxFontComboBox::BitmapOf(int fontType) const
{
    // The outline sign wins when both bits are set. The pointer is to a member image; null means
    // no sign, as for a raster font.
    if ((fontType & TRUETYPE_FONTTYPE) && !FTrueTypeBitmap.isNull())
        return &FTrueTypeBitmap;
    if ((fontType & DEVICE_FONTTYPE) && !FDeviceBitmap.isNull())
        return &FDeviceBitmap;
    return nullptr;
}

void TfrxFontComboBox::DrawItem(QPainter *p, int index, const QRect &rect, bool highlighted)
{
    if (highlighted && FSampleWindow)
        FSampleWindow->ShowSample(itemText(index));
    p->fillRect(rect, Sys(highlighted ? clHighlight : clWindow));
    if (const QImage *bmp = BitmapOf(FontType(index)))
        p->drawImage(rect.left() + 1, rect.top() + (rect.height() - bmp->height()) / 2, *bmp);
    // Every row keeps the sign's column free, sign or not, so the names line up: 12 + 2 = 14
    // pixels.
    const int textLeft = rect.left() + (FTrueTypeBitmap.isNull() ? 15 : FTrueTypeBitmap.width()) + 2;
    p->setPen(Sys(highlighted ? clHighlightText : clWindowText));
    p->setFont(font());
    p->drawText(QRect(textLeft, rect.top(), std::max(0, rect.right() + 1 - textLeft), rect.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, itemText(index));
    // The line between the recent fonts and the full list.
    if (FMRUCount != -1) {
        const int w = std::max(rect.width(), width());
        // Together with the next row's line this makes a double rule with a one-pixel gap: the
        // last recent row's second lowest pixel line, then the next row's top one.
        if (index == FMRUCount)
            p->fillRect(QRect(rect.left(), rect.top() + rect.height() - 2, w, 1), Sys(clBtnShadow));
        if (index == FMRUCount + 1)
            p->fillRect(QRect(rect.left(), rect.top(), w, 1), Sys(clBtnShadow));
    }
}

int TfrxFontComboBox::ItemWidth(int index) const
{
    // The sign's column before the text, as DrawItem places it.
    return (FTrueTypeBitmap.isNull() ? 15 : FTrueTypeBitmap.width()) + 2 + fontMetrics().horizontalAdvance(itemText(index)) + 2;
}

void TfrxFontComboBox::DrawImage(QPainter *p, int index, const QRect &rect)
{
    TfrxCustomComboBox::DrawImage(p, index, rect);
    const int item = IndexOfName(this, Text());
    if (item < 0)
        return;
    if (const QImage *bmp = BitmapOf(FontType(item))) {
        const QRect r(rect.left(), rect.top() + (rect.height() - bmp->height()) / 2, bmp->width(), bmp->height());
        p->fillRect(r, Sys(clWindow));
        p->drawImage(r.topLeft(), *bmp);
    }
}

void TfrxFontComboBox::Init()
{
    const int textHeight = GetFontHeight(font());
    const int bitmapHeight = FTrueTypeBitmap.isNull() ? 0 : FTrueTypeBitmap.height() + 1;
    SetItemHeight(bitmapHeight >= textHeight ? bitmapHeight : textHeight);
}

void TfrxFontComboBox::Click()
{
    if (!FUpdating)
        TfrxCustomComboBox::Click();
}

void TfrxFontComboBox::showEvent(QShowEvent *event)
{
    TfrxCustomComboBox::showEvent(event);
    if (!FLoaded)
        Loaded();
}

TfrxComboEdit::TfrxComboEdit(QWidget *parent) : QComboBox(parent)
{
    // Must come first: it creates the line edit that setCompleter and installEventFilter work on.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setFrame(false);
    FPanel = new QFrame(this);
    FButton = new QToolButton(FPanel);
    FButton->setAutoRaise(true);
    FButton->setFocusPolicy(Qt::NoFocus);
    connect(FButton, &QToolButton::clicked, this, [this] { ButtonClick(); });
    lineEdit()->installEventFilter(this);
    resize(width(), 21);
    // A hidden widget gets its resize event only when shown, so the parts are placed here as well.
    SetPos();
}

QIcon TfrxComboEdit::Glyph() const
{
    return FButton->icon();
}

void TfrxComboEdit::SetGlyph(const QIcon &glyph)
{
    FButton->setIcon(glyph);
}

void TfrxComboEdit::SetButtonEnabled(bool value)
{
    // The wish is kept apart from the button's state, so that changeEvent can restore it when the
    // box is enabled again.
    FButtonEnabled = value;
    FButton->setEnabled(value && isEnabled());
}

QString TfrxComboEdit::ButtonHint() const
{
    return FButton->toolTip();
}

void TfrxComboEdit::SetButtonHint(const QString &hint)
{
    FButton->setToolTip(hint);
}

int TfrxComboEdit::ItemHeight() const
{
    return GetFontHeight(font());
}

void TfrxComboEdit::ButtonClick()
{
    setFocus();
    if (OnButtonClick)
        OnButtonClick(this);
}

void TfrxComboEdit::SetPos()
{
    // At 150 by 21 the edit starts at 2 and is 125 wide, and the button is a square of 17 at x
    // 131, which leaves 2 pixels on the right. The max calls keep sizes from going negative in a
    // tiny box.
    const int w = width(), h = height();
    const int ih = std::min(ItemHeight(), std::max(0, h - 4));
    lineEdit()->setGeometry(2, (h - ih) / 2, std::max(0, w - h - 4), ih);
    FPanel->setGeometry(w - h + 2, 2, std::max(0, h - 4), std::max(0, h - 4));
    FButton->setGeometry(FPanel->rect());
}

void TfrxComboEdit::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    SetPos();
}

void TfrxComboEdit::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        FButton->setEnabled(isEnabled() && FButtonEnabled);
}

bool TfrxComboEdit::event(QEvent *event)
{
    // QComboBox lays out the edit its own way on such events, so SetPos must follow it.
    const bool result = QComboBox::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show
        || event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        SetPos();
    return result;
}

void TfrxComboEdit::paintEvent(QPaintEvent *)
{
    // A sunken text box: the edit and the button panel do the rest.
    QPainter p(this);
    p.fillRect(rect(), Sys(isEnabled() ? clWindow : clBtnFace));
    p.setPen(Sys(clBtnShadow));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TfrxComboEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Enter and Escape reach the dialog first, so that its default or cancel button reacts.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            if (auto *dialog = qobject_cast<QDialog *>(window())) {
                // The dialog gets a copy, and its accepted flag decides: accepted ends the key
                // here, otherwise the original goes on to the edit. Outside a QDialog the edit
                // gets the key directly.
                QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
                QCoreApplication::sendEvent(dialog, &copy);
                if (copy.isAccepted())
                    return true;
            }
        }
    }
    return QComboBox::eventFilter(watched, event);
}
