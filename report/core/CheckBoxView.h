#pragma once

// The check-box object: a cross, tick, plus or lines in its rectangle, from a field, an
// expression or its own Checked.

#include "report/core/Views.h"

enum TfrxCheckStyle { csCross, csCheck, csLineCross, csPlus };
enum TfrxUncheckStyle { usEmpty, usCross, usLineCross, usMinus };

const TTypeInfo *CheckStyleType();
const TTypeInfo *UncheckStyleType();

class TfrxCheckBoxView : public TfrxView
{
    KILNAR_CLASS(TfrxCheckBoxView, TfrxView)
public:
    // Made 5 mm square.
    explicit TfrxCheckBoxView(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxCheckBoxView> &p);
    QString GetDescription() const override;
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
    void GetData() override;

    TColor CheckColor = clBlack;
    bool Checked = true;
    TfrxCheckStyle CheckStyle = csCross;
    QString Expression;
    TfrxUncheckStyle UncheckStyle = usEmpty;

private:
    // The cross or tick as a character of the symbol font, centred at the top and clipped.
    void DrawSymbol(QChar symbol);
    void DrawCross();
    void DrawHorizontal();
    void DrawVertical();
};

// Registers the check box class through frxObjects (the check-box unit's start); the stop
// unregisters it.
void frxCheckBoxUnitStart();
void frxCheckBoxUnitStop();
