#pragma once

// The spreadsheet server registered as "Excel.Application": dispatch objects for the automation
// model's application, workbooks, workbook, worksheets, worksheet, ranges (also rows, columns and
// cells), borders, border, font, interior, styles, style, page setup, pictures, picture and window,
// each with only the members the export calls. They translate every call (CalcTranslate.h) into
// a request of the bridge (CalcTransport.h).
//
// Member names ignore case; a collection member given an index answers the item. A failing call
// answers DISP_E_UNKNOWNNAME, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH, or DISP_E_EXCEPTION with
// the source "Excel.Application" and the office's message.
//
// Settings that answer nothing are sent together, in order, before the next request that answers
// something; a failure among them is reported by that call.
//
// The server ends with Quit, or when the last object goes: after Visible was set, the saved file
// is then handed to the desktop's opener first (a server without windows cannot show it).

#include <functional>
#include <memory>

#include "platform/rtl/Automation.h"

class TCalcTransport;

// The application object over a transport that is ready for requests.
std::shared_ptr<IDispatch> NewCalcApplication(std::unique_ptr<TCalcTransport> transport);

// Sends the settings that are waiting to go together (the server sends them before the next
// request that answers something, and at the end); for tests and measurements.
void FlushCalcRequests(const Variant &object);

// Registers "Excel.Application": each object starts its own bridge and office. When they cannot
// be started the factory raises EOleError "Invalid class string" naming the identifier, with a
// second line telling what is missing.
void RegisterCalcServer();
