#pragma once

// Event types of the GUI controls, kept free of any widget code so that libraries without a
// window (the script engine) can name them; the control shapes publish properties of these types.
// Arguments stand in the class library's order.

#include "platform/rtl/Persistent.h"
#include "platform/rtl/Sets.h"

#include <QChar>
#include <functional>

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
// Bits 1 (ssShift) to 64 (ssDouble).
using TShiftState = TSet<TShiftStateItem>;

// Any ordinal a handler hands back is a valid value (the underlying type is fixed).
enum TCloseAction : int { caNone, caHide, caFree, caMinimize };

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, quint16& key, TShiftState shift)>;
// A key of character 0 means the key was swallowed.
using TKeyPressEvent = std::function<void(TObject* sender, QChar& key)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;
using TCanResizeEvent =
    std::function<void(TObject* sender, int& newWidth, int& newHeight, bool& resize)>;
