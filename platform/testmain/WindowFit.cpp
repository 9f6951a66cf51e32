/*
 * Finds texts that a window cuts off by comparing the size a text needs with the room the widget's
 * style leaves for it. Checker walks the window's child widgets and picks a check by widget class;
 * most checks end in Expect, which also clips the room by the parents, while the caption,
 * drop-down lists and tab scroll arrows report on their own. All findings go into one shared list,
 * which CutTexts returns and which is empty when nothing is cut. Sizes are read as they stand, so
 * the window must be laid out first, and headers are examined only once really shown. The run is
 * not passive: it opens combo box lists and processes events.
 */
#include "platform/testmain/WindowFit.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include "platform/gui/Caption.h"

namespace {

// The widget's object name, or its class, with those of its parents below the window.
QString Describe(const QWidget *w, const QWidget *window)
{
    QStringList names;
    // Climbing from the widget and prepending puts the outermost parent first: an unnamed label in
    // a group box named "options" gives "options/QLabel". The window itself is left out, so asking
    // for the window gives an empty text.
    for (const QWidget *p = w; p && p != window; p = p->parentWidget()) {
        const QString name = p->objectName();
        names.prepend(name.isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : name);
    }
    return names.join(QLatin1Char('/'));
}

QString SizeText(const QSize &s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

// What of the widget the window shows: its rectangle clipped by each parent up to the window, in
// the widget's own coordinates.
QRect ShownRect(const QWidget *w, const QWidget *window)
{
    // The clipping is done in window coordinates, where all the parents can be compared, and the
    // result is moved back at the end. A label 100 wide at x = 80 in a window 150 wide shows its
    // own pixels 0 to 69. A widget wholly outside gives a null rectangle, which contains nothing,
    // so its text is reported.
    const QPoint origin = w->mapTo(window, QPoint(0, 0));
    QRect shown(origin, w->size());
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    shown &= window->rect();
    return shown.translated(-origin);
}

class Checker
{
public:
    explicit Checker(QWidget *window) : window_(window) {}

    QStringList Run()
    {
        CheckCaption();
        // The list of children is taken once before the loop, so widgets created when a combo box
        // opens its list are not visited.
        for (QWidget *w : window_->findChildren<QWidget *>()) {
            // isVisibleTo leaves out what is hidden inside the window but does not need the window
            // itself to be on screen. Child widgets that are windows of their own are skipped,
            // since this window does not clip them.
            if (!w->isVisibleTo(window_) || w->isWindow())
                continue;
            // The first class that matches decides, and subclasses are checked as their base
            // class. Inner parts of compound widgets, such as the line edit of an editable combo
            // box, are children too and get their own turn.
            if (auto *label = qobject_cast<QLabel *>(w))
                CheckLabel(label);
            else if (auto *check = qobject_cast<QCheckBox *>(w))
                CheckIndicatorButton(check, QStyle::SE_CheckBoxContents);
            else if (auto *radio = qobject_cast<QRadioButton *>(w))
                CheckIndicatorButton(radio, QStyle::SE_RadioButtonContents);
            else if (auto *push = qobject_cast<QPushButton *>(w))
                CheckPushButton(push);
            else if (auto *tool = qobject_cast<QToolButton *>(w))
                CheckToolButton(tool);
            else if (auto *group = qobject_cast<QGroupBox *>(w))
                CheckGroupBox(group);
            else if (auto *header = qobject_cast<QHeaderView *>(w))
                CheckHeader(header);
            else if (auto *edit = qobject_cast<QLineEdit *>(w))
                CheckLineEdit(edit);
            else if (auto *combo = qobject_cast<QComboBox *>(w)) {
                CheckComboBox(combo);
                CheckList(combo);
            }
            else if (auto *tabs = qobject_cast<QTabBar *>(w))
                CheckTabs(tabs);
        }
        return cuts_;
    }

private:
    // The text of the given size, aligned in its room, must lie inside the room and inside what
    // the window shows of the widget.
    void Expect(const QWidget *w, const QString &text, const QSize &needed, const QRect &room, Qt::Alignment align)
    {
        // A text larger than its room still gets a rectangle, which then sticks out: 90 pixels
        // centred in a room of 80 start at -5. For right-to-left widgets alignedRect mirrors left
        // and right.
        const QRect placed = QStyle::alignedRect(w->layoutDirection(), align, needed, room);
        const QRect shown = ShownRect(w, window_);
        if (room.contains(placed) && shown.contains(placed))
            return;
        // The size after "has" is the visible part of the room, which can exceed the need when the
        // position is at fault: a text 50 wide, right-aligned in a room of 100 of which the left
        // 80 show, needs 50 and has 80. One arg call fills all four places, so a percent sign
        // within the text is not taken for a marker.
        cuts_ << QStringLiteral("%1: \"%2\" needs %3, has %4")
                     .arg(Describe(w, window_), text, SizeText(needed), SizeText((room & shown).size()));
    }

    void CheckCaption()
    {
        // A frameless window draws no system caption, so its title cannot be cut there.
        if (window_->windowFlags() & Qt::FramelessWindowHint || window_->windowTitle().isEmpty())
            return;
        const int needed = FullCaptionWidth(window_);
        if (needed > window_->width())
            cuts_ << QStringLiteral("window caption \"%1\" needs %2 wide, the window is %3")
                         .arg(window_->windowTitle())
                         .arg(needed)
                         .arg(window_->width());
    }

    // Blanks at the end of a text need not show.
    static QSize TextSize(const QFontMetrics &fm, QString text)
    {
        // The text is a copy, so trimming leaves the widget alone. Line breaks count as blanks
        // too: a trailing one adds no empty line to the height.
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        // With the mnemonic flag "&Save" is measured as "Save", without the ampersand that is not
        // drawn.
        return fm.size(Qt::TextShowMnemonic, text);
    }

    void CheckLabel(QLabel *label)
    {
        if (label->text().isEmpty() || (label->pixmap().isNull() == false))
            return;
        const int m = label->margin();
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        // AutoText is resolved by the same guess that Qt makes, so that markup is laid out as such
        // instead of being measured as literal tags.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        QSize needed;
        if (rich) {
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            // The label's own margin is already taken off the room; the document's default margin
            // would count a second one.
            doc.setDocumentMargin(0);
            doc.setHtml(label->text());
            // With the width fixed, a long text shows its lack of room as height, while a word
            // that cannot be broken still shows as a larger ideal width.
            if (label->wordWrap())
                doc.setTextWidth(room.width());
            // Fractions are rounded up, so a part of a pixel is not lost from the need.
            needed = QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
        } else if (label->wordWrap()) {
            // The width is the room's and the height is practically unlimited, so lines that do
            // not fit count in full: two lines of 15 pixels need 30 even in a room 20 high.
            needed = label->fontMetrics()
                         .boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap | Qt::TextShowMnemonic,
                                       label->text())
                         .size();
        } else {
            needed = TextSize(label->fontMetrics(), label->text());
        }
        Expect(label, label->text(), needed, room, label->alignment());
    }

    static void InitButtonOption(QStyleOptionButton &opt, const QAbstractButton *b)
    {
        // initFrom supplies the rectangle, state, direction and font metrics from which the style
        // computes its subrectangles; the text and icon must be added by hand.
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
    }

    static QSize WithIcon(QSize text, const QAbstractButton *b)
    {
        // Icon and text stand side by side with a gap of 4, and the taller one sets the height: a
        // text of 40 x 15 with a 16 x 16 icon needs 60 x 16.
        if (!b->icon().isNull())
            text = QSize(text.width() + b->iconSize().width() + 4, std::max(text.height(), b->iconSize().height()));
        return text;
    }

    void CheckIndicatorButton(QAbstractButton *b, QStyle::SubElement contents)
    {
        if (b->text().isEmpty())
            return;
        QStyleOptionButton opt;
        InitButtonOption(opt, b);
        // The style's contents rectangle leaves out the box or circle, so the text is not credited
        // with the indicator's space.
        const QRect room = b->style()->subElementRect(contents, &opt, b);
        Expect(b, b->text(), WithIcon(TextSize(b->fontMetrics(), b->text()), b), room, Qt::AlignLeft | Qt::AlignVCenter);
    }

    void CheckPushButton(QPushButton *b)
    {
        if (b->text().isEmpty())
            return;
        QStyleOptionButton opt;
        InitButtonOption(opt, b);
        if (b->menu())
            opt.features |= QStyleOptionButton::HasMenu;
        QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        // The menu arrow takes its space from the right: setWidth keeps the left edge and moves
        // the right one in.
        if (b->menu())
            room.setWidth(room.width() - b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b));
        Expect(b, b->text(), WithIcon(TextSize(b->fontMetrics(), b->text()), b), room, Qt::AlignCenter);
    }

    void CheckToolButton(QToolButton *b)
    {
        // These styles show no text: icon only, or following the style while an icon is set.
        if (b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly ||
            (b->toolButtonStyle() == Qt::ToolButtonFollowStyle && !b->icon().isNull()))
            return;
        const int fw = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        const QRect room = b->rect().adjusted(fw, fw, -fw, -fw);
        QSize needed = TextSize(b->fontMetrics(), b->text());
        if (b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !b->icon().isNull())
            needed.rwidth() += b->iconSize().width() + 4;
        Expect(b, b->text(), needed, room, Qt::AlignCenter);
    }

    void CheckGroupBox(QGroupBox *box)
    {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.textAlignment = box->alignment();
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        // A checkable box has its indicator before the title, so the style must know of it to
        // place the label.
        if (box->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (box->isFlat())
            opt.features |= QStyleOptionFrame::Flat;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        // The title stays inside the box's frame, whose right line takes a pixel.
        const QRect room = label & box->rect().adjusted(0, 0, -1, 0);
        Expect(box, box->title(), TextSize(box->fontMetrics(), box->title()), room, Qt::AlignLeft | Qt::AlignVCenter);
    }

    void CheckHeader(QHeaderView *header)
    {
        const QAbstractItemModel *model = header->model();
        // isVisible is stricter than the test in Run: the header and all its parents must be
        // shown, because section positions are used below.
        if (!model || !header->isVisible())
            return;
        const bool wraps = header->defaultAlignment() & Qt::TextWordWrap;
        const int extent = header->orientation() == Qt::Horizontal ? header->viewport()->width()
                                                                    : header->viewport()->height();
        const int count = header->orientation() == Qt::Horizontal ? model->columnCount() : model->rowCount();
        for (int i = 0; i < count; ++i) {
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0)
                continue;
            const int position = header->sectionViewportPosition(i);
            // Sections scrolled wholly out of view are skipped, partly visible ones are checked.
            // In a view 200 wide, a section starting at 200 is passed over, while one at 190 with
            // width 50 has at most 10 pixels to show its text.
            if (position >= extent || position + header->sectionSize(i) <= 0)
                continue;
            const QString text = model->headerData(i, header->orientation(), Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            QFont font = header->font();
            // The model may give a section its own font, for example a bold one, which needs more
            // width than the header's.
            if (const QVariant f = model->headerData(i, header->orientation(), Qt::FontRole); f.isValid())
                font = f.value<QFont>();
            const QFontMetrics fm(font, header);
            const QRect section = header->orientation() == Qt::Horizontal
                                ? QRect(position, 0, header->sectionSize(i), header->height())
                                : QRect(0, position, header->width(), header->sectionSize(i));
            QStyleOptionHeader opt;
            opt.initFrom(header);
            opt.rect = section;
            opt.text = text;
            // The text wraps in its whole section; the part of it outside the view is cut.
            const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
            const QRect room = label & QRect(QPoint(0, 0), header->viewport()->size());
            // Wrapping uses the full label width, not the visible room: a section half outside the
            // view breaks its lines as if whole, and its hidden half is then found missing.
            const QSize needed = wraps ? fm.boundingRect(QRect(0, 0, label.width(), 1 << 20), Qt::TextWordWrap, text).size()
                                       : TextSize(fm, text);
            Expect(header, QStringLiteral("column %1: %2").arg(i).arg(text), needed, room, Qt::AlignCenter);
        }
    }

    void CheckLineEdit(QLineEdit *edit)
    {
        // Other echo modes show something else than the text, so its width would say nothing.
        if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal)
            return;
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.rect = edit->rect();
        opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        // The field's own inner margin of two pixels on each side.
        const QRect room = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                               .marginsRemoved(edit->textMargins())
                               .adjusted(2, 0, -2, 0);
        // The text is measured as typed, without TextSize: in an edit field an ampersand is an
        // ordinary character and trailing blanks take space.
        const QSize needed(edit->fontMetrics().horizontalAdvance(edit->text()), edit->fontMetrics().height());
        Expect(edit, edit->text(), needed, room, Qt::AlignLeft | Qt::AlignVCenter);
    }

    void CheckComboBox(QComboBox *combo)
    {
        // The text of an editable box is shown by its inner line edit, which Run checks
        // separately.
        if (combo->isEditable() || combo->currentText().isEmpty())
            return;
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = false;
        opt.frame = combo->hasFrame();
        opt.currentText = combo->currentText();
        opt.subControls = QStyle::SC_All;
        // The edit field is what the style leaves beside the drop-down arrow.
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        QSize needed = TextSize(combo->fontMetrics(), combo->currentText());
        if (!combo->itemIcon(combo->currentIndex()).isNull())
            needed.rwidth() += combo->iconSize().width() + 4;
        Expect(combo, combo->currentText(), needed, field, Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Each entry of the list the box drops down is whole in the list as it opens: its text (and
    // icon) with a margin of two pixels on each side fits in its row inside the list's viewport.
    void CheckList(QComboBox *combo)
    {
        // A disabled box cannot drop its list down, and an empty one has no entries to measure.
        if (combo->count() == 0 || !combo->isEnabled())
            return;
        combo->showPopup();
        // The list must be shown and laid out before its row rectangles are read.
        QApplication::processEvents();
        QAbstractItemView *view = combo->view();
        if (!view || !view->isVisible()) {
            // A list that stays closed is reported like a cut, so that unmeasured entries do not
            // pass as fitting.
            cuts_ << QStringLiteral("%1: the list did not open").arg(Describe(combo, window_));
            return;
        }
        const QRect viewport = view->viewport()->rect();
        for (int row = 0; row < combo->count(); ++row) {
            const QModelIndex index = combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
            const QRect rect = view->visualRect(index);
            // An entry's own font goes before the font of the box.
            const QVariant font = combo->itemData(row, Qt::FontRole);
            const QFontMetrics fm(font.isValid() ? font.value<QFont>() : combo->font());
            int needed = fm.horizontalAdvance(combo->itemText(row)) + 4;
            if (!combo->itemIcon(row).isNull())
                needed += combo->iconSize().width() + 4;
            // QRect's right edge is the last pixel inside, hence the + 1: a row from 0 to 119 in a
            // viewport from 0 to 99 has 99 - 0 + 1 = 100. Only the width is compared, so rows
            // below the visible part of the list are judged as well.
            const int room = std::min(rect.right(), viewport.right()) - std::max(rect.left(), viewport.left()) + 1;
            if (needed > room)
                cuts_ << QStringLiteral("%1: list entry \"%2\" needs %3 wide, has %4")
                             .arg(Describe(combo, window_), combo->itemText(row))
                             .arg(needed)
                             .arg(room);
        }
        // The list is closed again and the events are processed before the next widget is
        // measured.
        combo->hidePopup();
        QApplication::processEvents();
    }

    void CheckTabs(QTabBar *tabs)
    {
        // Scroll arrows hide tabs; each tab must show without them.
        for (const QToolButton *arrow : tabs->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            if (arrow->isVisibleTo(tabs)) {
                cuts_ << QStringLiteral("%1: tabs behind scroll arrows").arg(Describe(tabs, window_));
                // One finding for the bar is enough, as the arrows come in pairs.
                break;
            }
        for (int i = 0; i < tabs->count(); ++i) {
            const QString text = tabs->tabText(i);
            if (text.isEmpty() || !tabs->isTabVisible(i))
                continue;
            const int hspace = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            // The style's horizontal tab padding is split between both sides: of 24 pixels, 12 go
            // off the left and 12 off the right.
            const QRect room = tabs->tabRect(i).adjusted(hspace / 2, 0, -hspace / 2, 0);
            Expect(tabs, text, TextSize(tabs->fontMetrics(), text), room, Qt::AlignCenter);
        }
    }

    // Not owned; it must outlive the checker.
    QWidget *window_;
    QStringList cuts_;
};

} // namespace

QStringList CutTexts(QWidget *window)
{
    return Checker(window).Run();
}

bool KeepScreenshot(QWidget *window, const QString &dir, const QString &name)
{
    // Missing parent folders are created as well, and an existing folder counts as success. When
    // the folder cannot be made nothing is grabbed, and a failed save gives false too. grab
    // renders the widget itself, so the picture has no caption or frame from the window system.
    return QDir().mkpath(dir) && window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
