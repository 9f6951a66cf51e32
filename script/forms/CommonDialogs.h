/*
 * Declares dialogs as components whose public fields hold both the input of a dialog and its
 * answer. A caller sets the fields, calls Execute through the common base, and reads the same
 * fields again if it returned true. The save dialog derives from the open dialog and inherits its
 * fields. Option sets are plain integers with one bit per option.
 */
#pragma once

// The common dialogs as components: each Execute runs its dialog through the Ui seam and takes
// the values only when the user confirms.

#include "platform/graphics/Colors.h"
#include "platform/rtl/Component.h"

class TFont;

// Bits of TOpenDialog::Options.
enum TOpenOption {
    // The values are bit positions: ofFileMustExist is 9, so its mask is 1 << 9 = 512. The dialogs
    // module registers the same names in the same order for scripts, so a change of order has to
    // be made in both places.
    ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
    ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,
    ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames,
    ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing,
};
// The order matches the name lists in PublishProperties and in the dialogs module.
enum TPrintRange { prAllPages, prSelection, prPageNums };

class TCommonDialog : public TComponent
{
    KILNAR_CLASS(TCommonDialog, TComponent)
public:
    explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}
    // True when the user confirmed.
    virtual bool Execute() = 0;
};

class TOpenDialog : public TCommonDialog
{
    KILNAR_CLASS(TOpenDialog, TCommonDialog)
public:
    explicit TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}
    static void PublishProperties(TPublisher<TOpenDialog>& p);
    bool Execute() override;

    QString DefaultExt;
    QString FileName;
    QString Filter;
    int FilterIndex = 1;
    QString InitialDir;
    qint32 Options = 1 << ofHideReadOnly;
    QString Title;

protected:
    // Common body of both Execute methods; save chooses the saving dialog.
    bool Run(bool save);
};

class TSaveDialog : public TOpenDialog
{
    KILNAR_CLASS(TSaveDialog, TOpenDialog)
public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
    bool Execute() override;
};

class TColorDialog : public TCommonDialog
{
    KILNAR_CLASS(TColorDialog, TCommonDialog)
public:
    explicit TColorDialog(TComponent* owner) : TCommonDialog(owner) {}
    static void PublishProperties(TPublisher<TColorDialog>& p);
    bool Execute() override;

    TColor Color = clBlack;
    qint32 Options = 0;
};

class TFontDialog : public TCommonDialog
{
    KILNAR_CLASS(TFontDialog, TCommonDialog)
public:
    explicit TFontDialog(TComponent* owner);
    ~TFontDialog() override;
    static void PublishProperties(TPublisher<TFontDialog>& p);
    bool Execute() override;

    TFont* Font() const { return font_; }
    // Copies from the given font and does not take ownership of it.
    void SetFont(TFont* font);
    qint32 Options = 0;

private:
    // Owned: created in the constructor, deleted in the destructor.
    TFont* font_;
};

// The default printer's copies and page range.
class TPrintDialog : public TCommonDialog
{
    KILNAR_CLASS(TPrintDialog, TCommonDialog)
public:
    explicit TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}
    static void PublishProperties(TPublisher<TPrintDialog>& p);
    bool Execute() override;

    int Copies = 1;
    // Zero in both page fields means that no range is preset.
    int FromPage = 0;
    int ToPage = 0;
    int MinPage = 0;
    int MaxPage = 0;
    qint32 Options = 0;
    TPrintRange PrintRange = prAllPages;
};

class TPrinterSetupDialog : public TCommonDialog
{
    KILNAR_CLASS(TPrinterSetupDialog, TCommonDialog)
public:
    explicit TPrinterSetupDialog(TComponent* owner) : TCommonDialog(owner) {}
    bool Execute() override;
};
