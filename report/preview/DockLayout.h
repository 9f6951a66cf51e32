#pragma once

// Small window-layout services of the report library: a plain panel for toolbars, a dock site
// that collapses on a click of its splitter's grip, and saving and restoring the layout of
// toolbars, dock sites and forms in a settings store.

#include <QWidget>

// A plain panel used as a spacer in a toolbar or as a holder of a control placed in one. Children
// keep the places they are given; the panel asks its layout for exactly its own size.
class TfrxTBPanel : public QWidget
{
public:
    // Lined up left to right, or top to bottom in a vertical bar.
    enum TAlignSide { AlignLeft, AlignTop };

    explicit TfrxTBPanel(QWidget *parent = nullptr);

    TAlignSide Align() const { return FAlign; }
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FollowParent();
    TAlignSide FAlign = AlignLeft;
};
