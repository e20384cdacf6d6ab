#pragma once
// Dispatch ids of the model's members and of its events. A member shared by
// several objects (Count, Item, Name, Add) has one id everywhere.
// Arguments are listed in call order; "obj" is an object variant.

#include "SheetComponent.h"

namespace sheetapp {

// Members (kind in brackets: get, put, call).
constexpr DispatchId MEMBER_VALUE = DISPATCH_VALUE;   // Range [get, put]: top-left value / every cell
constexpr DispatchId MEMBER_COUNT = 0x10;             // collections, Range [get] -> int
constexpr DispatchId MEMBER_ITEM = 0x11;              // collections [get](index | name) -> obj;
                                                      // Range [get](row, col) -> obj, [put](row, col, value)
constexpr DispatchId MEMBER_ADD = 0x12;               // Workbooks [call]() ; Sheets [call](before, after, count, type)
                                                      // CommandBarControls [call](type, id, parameter, before, temporary)
constexpr DispatchId MEMBER_NAME = 0x13;              // Workbook, Sheet [get], Sheet [put](text)
constexpr DispatchId MEMBER_PARENT = 0x14;            // Sheet [get] -> workbook
constexpr DispatchId MEMBER_WORKBOOKS = 0x20;         // Application [get]
constexpr DispatchId MEMBER_ACTIVE_WORKBOOK = 0x21;   // Application [get]
constexpr DispatchId MEMBER_ACTIVE_SHEET = 0x22;      // Application, Workbook [get]
constexpr DispatchId MEMBER_COMMAND_BARS = 0x23;      // Application [get]
constexpr DispatchId MEMBER_CALCULATE = 0x24;         // Application, Worksheet [call]
constexpr DispatchId MEMBER_OPEN = 0x25;              // Workbooks [call](path)
constexpr DispatchId MEMBER_WORKSHEETS = 0x30;        // Workbook [get]
constexpr DispatchId MEMBER_SHEETS = 0x31;            // Workbook [get]
constexpr DispatchId MEMBER_SAVE_AS = 0x32;           // Workbook [call](file name, format, then up to ten
                                                      // more that are accepted and not used)
constexpr DispatchId MEMBER_SAVE = 0x33;              // Workbook [call]
constexpr DispatchId MEMBER_CLOSE = 0x34;             // Workbook [call]
constexpr DispatchId MEMBER_FULL_NAME = 0x35;         // Workbook [get]
constexpr DispatchId MEMBER_ACTIVATE = 0x36;          // Workbook, Sheet [call]
constexpr DispatchId MEMBER_USED_RANGE = 0x40;        // Worksheet [get]
constexpr DispatchId MEMBER_CELLS = 0x41;             // Worksheet [get]
constexpr DispatchId MEMBER_SELECT = 0x42;            // Sheet [call](replace)
constexpr DispatchId MEMBER_DELETE = 0x43;            // Sheet [call]
constexpr DispatchId MEMBER_ROWS = 0x50;              // Range [get]
constexpr DispatchId MEMBER_COLUMNS = 0x51;           // Range [get]
constexpr DispatchId MEMBER_ROW = 0x52;               // Range [get]
constexpr DispatchId MEMBER_COLUMN = 0x53;            // Range [get]
constexpr DispatchId MEMBER_CLEAR_CONTENTS = 0x54;    // Range [call]
constexpr DispatchId MEMBER_ACTIVE_MENU_BAR = 0x60;   // CommandBars [get]
constexpr DispatchId MEMBER_CONTROLS = 0x61;          // CommandBar, CommandBarPopup [get]
constexpr DispatchId MEMBER_CAPTION = 0x62;           // controls [get, put]
constexpr DispatchId MEMBER_TAG = 0x63;               // controls [get, put]
constexpr DispatchId MEMBER_TOOLTIP_TEXT = 0x64;      // controls [get, put]
constexpr DispatchId MEMBER_VISIBLE = 0x65;           // controls [get, put]
constexpr DispatchId MEMBER_ENABLED = 0x66;           // controls [get, put]
constexpr DispatchId MEMBER_STATE = 0x67;             // CommandBarButton [get, put]
constexpr DispatchId MEMBER_EXECUTE = 0x68;           // CommandBarButton [call]: a click

// Application events, called on the sinks as methods.
constexpr DispatchId EVENT_SHEET_ACTIVATE = 0x100;      // (sheet obj)
constexpr DispatchId EVENT_SHEET_DEACTIVATE = 0x101;    // (sheet obj)
constexpr DispatchId EVENT_SHEET_CALCULATE = 0x102;     // (sheet obj)
constexpr DispatchId EVENT_SHEET_CHANGE = 0x103;        // (sheet obj, range obj)
constexpr DispatchId EVENT_WORKBOOK_BEFORE_CLOSE = 0x104; // (workbook obj, cancel bool ref)
constexpr DispatchId EVENT_WORKBOOK_OPEN = 0x105;       // (workbook obj): opened from a file
constexpr DispatchId EVENT_NEW_WORKBOOK = 0x106;        // (workbook obj)
// Button events.
constexpr DispatchId EVENT_BUTTON_CLICK = 0x110;        // (control obj, cancel default bool ref)

} // namespace sheetapp
