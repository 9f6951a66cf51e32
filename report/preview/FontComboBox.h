#pragma once

// The font picker: the font families of the screen with a sign for outline (TrueType) fonts, the
// five most recently chosen ones at the top of the list, remembered in the settings store, and a
// floating sample of the highlighted font. And the combo-edit: a text box with a small button at
// its right end.

#include <QComboBox>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

#include "report/preview/ComboBoxes.h"

class IniFile;
class QFrame;
class QLabel;
class QToolButton;

// Font types of the enumeration, kept with every item of the font list.
constexpr int RASTER_FONTTYPE = 1;
constexpr int DEVICE_FONTTYPE = 2;
constexpr int TRUETYPE_FONTTYPE = 4;

// The settings store and section that hold a registry key of the current user: the key
// "\Software\<store>\<section>" is the section <section> of the store "\Software\<store>", which
// is the INI file "<store>.ini" (backslashes as spaces) in SettingsStoreDir(), as the report's
// own settings store is kept.
struct TfrxRegistryKeyStore
{
    std::unique_ptr<IniFile> Store;
    QString Section;
};
TfrxRegistryKeyStore frxOpenRegistryKey(const QString &key);

// A sample of a font at 18 points, floating beside the open list of a font picker.
class TfrxFontPreview : public QWidget
{
public:
    explicit TfrxFontPreview(QWidget *owner);
    // The panel that shows the sample.
    QLabel *Panel() const { return FPanel; }
    void ShowSample(const QString &family);

private:
    QLabel *FPanel;
};

class TfrxFontComboBox : public TfrxCustomComboBox
{
public:
    static constexpr const char *DefaultMRURegKey = "\\Software\\Doza Zavivuv\\MRUFont";

    explicit TfrxFontComboBox(QWidget *parent = nullptr);
    ~TfrxFontComboBox() override;

    TfrxFontPreview *SampleWindow() const { return FSampleWindow; }
    QString MRURegKey() const { return FMRURegKey; }
    // An empty key means the default one.
    void SetRegKey(const QString &value);
    bool ShowMRU() const { return FShowMRU; }
    void SetShowMRU(bool value) { FShowMRU = value; }
    // Index of the last recently used entry at the top of the list; -1 when there is none.
    int MRUCount() const { return FMRUCount; }
    const QImage &TrueTypeBitmap() const { return FTrueTypeBitmap; }
    const QImage &DeviceBitmap() const { return FDeviceBitmap; }
    // The font type of an item (TRUETYPE_FONTTYPE, DEVICE_FONTTYPE, RASTER_FONTTYPE bits).
    int FontType(int index) const;

    // Fills the list (once the properties are set; the first showing does it when nobody did).
    void Loaded();
    // The fonts of the system changed: fill the list again.
    void Reset();
    void PopulateList();

protected:
    void DrawImage(QPainter *p, int index, const QRect &rect) override;
    void DrawItem(QPainter *p, int index, const QRect &rect, bool highlighted) override;
    int ItemWidth(int index) const override;
    void Init() override;
    void DropDown() override;
    void ListShown() override;
    void CloseUp() override;
    void Click() override;
    void showEvent(QShowEvent *event) override;

private:
    void InsertItem(int index, const QString &name, int fontType);
    const QImage *BitmapOf(int fontType) const;
    void WriteMRU();

    QPointer<TfrxFontPreview> FSampleWindow;
    QString FMRURegKey = QString::fromLatin1(DefaultMRURegKey);
    QImage FTrueTypeBitmap;
    QImage FDeviceBitmap;
    bool FUpdating = false;
    bool FShowMRU = true;
    int FMRUCount = -1;
    bool FLoaded = false;
};

// A text box (a combo box of the simple style: the edit alone) with a small speed button at its
// right end.
class TfrxComboEdit : public QComboBox
{
public:
    explicit TfrxComboEdit(QWidget *parent = nullptr);

    QIcon Glyph() const;
    void SetGlyph(const QIcon &glyph);
    bool ButtonEnabled() const { return FButtonEnabled; }
    // Enables or disables the button alone.
    void SetButtonEnabled(bool value);
    QString ButtonHint() const;
    void SetButtonHint(const QString &hint);
    int ItemHeight() const;
    QToolButton *Button() const { return FButton; }
    QFrame *ButtonPanel() const { return FPanel; }

    std::function<void(TfrxComboEdit *)> OnButtonClick;

    // A combo box of the simple style has no list to drop down.
    void showPopup() override {}

protected:
    void ButtonClick();
    void SetPos();
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    QFrame *FPanel;
    QToolButton *FButton;
    bool FButtonEnabled = true;
};
