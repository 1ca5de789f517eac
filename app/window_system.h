// The window-system seam: everything the program asks of the windowing
// platform, named after what the program does with it.  The program's logic
// talks to windows only through this interface; there are two
// implementations, one over Win32 (app/win32) and one in memory for tests and
// the headless program (app/headless).
//
// Conventions for every operation:
//  - Texts cross the seam as zero-terminated Windows-1251 bytes, except in
//    the operations named ...Utf8 and those of the system menu and the list
//    view, which carry UTF-8 (texts a user types: sample names in any
//    script).  An implementation that talks to a wide-character platform
//    converts at its own side.
//  - Handles are opaque numbers; the value 0 is "none".  An operation on a
//    none or unknown handle does nothing and returns its failure value; it
//    never crashes.
//  - No operation throws.  Results follow the platform's conventions that the
//    program relies on (an index, a count, a success flag).
//  - All calls happen on the one user-interface thread, except UtcOffsetAt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ws {

enum class Window : std::uintptr_t { None = 0 };
enum class Instance : std::uintptr_t { None = 0 };
enum class Icon : std::uintptr_t { None = 0 };
enum class Dc : std::uintptr_t { None = 0 };
// Bitmaps, brushes and pens share one handle space, as GDI objects do.
enum class GdiObject : std::uintptr_t { None = 0 };

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MessageResult = std::intptr_t;
using TimerId = std::uintptr_t;

// 0x00BBGGRR, red in the low byte.
using Colour = std::uint32_t;

// Window messages the program handles, with the platform's numbers.
namespace msg {
inline constexpr unsigned Paint = 0x000F;
inline constexpr unsigned Close = 0x0010;
inline constexpr unsigned InitDialog = 0x0110;
inline constexpr unsigned Command = 0x0111;
inline constexpr unsigned Timer = 0x0113;
inline constexpr unsigned HScroll = 0x0114;
inline constexpr unsigned VScroll = 0x0115;
inline constexpr unsigned SysCommand = 0x0112;
// Notifications the window system makes of the list view's own (the
// platform's LVN_ codes in WM_NOTIFY), so that the program reads no platform
// record.  wParam is the list's control ID in each.
inline constexpr unsigned ListColumnClick = 0x8101;      // lParam: the column
inline constexpr unsigned ListSelectionChange = 0x8102;  // lParam: the selected row, or -1
// A request for the text of one cell of a virtual list; lParam points to a
// ListCellRequest.  The procedure writes the text and returns True.
inline constexpr unsigned ListCellText = 0x8103;
// Ctrl+C pressed while the list has the focus.
inline constexpr unsigned ListCopyKey = 0x8104;
// A request for the text colour of one cell as the list draws it; lParam
// points to a ListCellColourRequest.  The procedure sets `coloured` and
// `colour` for a cell of its own colour and returns True.
inline constexpr unsigned ListCellColour = 0x8105;
// A control the program draws itself (an owner-drawn static) is to be drawn;
// wParam is its control ID, lParam points to a DrawControlRequest.  The
// procedure draws into the request's DC and returns True.
inline constexpr unsigned DrawControl = 0x8106;
}  // namespace msg

inline constexpr MessageResult True = 1;
inline constexpr MessageResult False = 0;

// Command notification codes (high word of a WM_COMMAND wParam).
inline constexpr unsigned ComboSelChange = 1;  // CBN_SELCHANGE
inline constexpr unsigned ComboEditChange = 5;  // CBN_EDITCHANGE: the user typed into a combo box's edit
inline constexpr unsigned ButtonClicked = 0;   // BN_CLICKED
inline constexpr unsigned EditChanged = 0x0300;  // EN_CHANGE

// The first command ID the system keeps for its own system-menu items
// (SC_SIZE); the program's items lie below it, with the low four bits clear.
inline constexpr unsigned kSystemCommandFirst = 0xF000;

// Status-bar drawing flag for a raised part.
inline constexpr unsigned StatusPopOut = 0x0200;  // SBT_POPOUT

// Window styles the program passes itself.
inline constexpr unsigned StyleChild = 0x40000000;
inline constexpr unsigned StyleVisible = 0x10000000;
inline constexpr unsigned StyleBorder = 0x00800000;

// Raster operations of bit copies.
enum class RasterOp : std::uint32_t {
    SrcCopy = 0x00CC0020,
    SrcPaint = 0x00EE0086,  // destination OR source
};

inline constexpr int Rop2CopyPen = 13;  // R2_COPYPEN

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Size {
    int cx = 0, cy = 0;
};

// Where a text drawn at x lies: starting there, ending there, or centred on it.
enum class TextAlign { Left, Right, Centre };

// Size and format of a bitmap, as the platform's BITMAP record gives it.
struct BitmapInfo {
    int width = 0;
    int height = 0;
    int widthBytes = 0;
    int planes = 0;
    int bitsPixel = 0;
};

struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// State of one BeginPaint/EndPaint pair; the platform keeps its own record in
// `storage`.
struct PaintSession {
    Dc dc = Dc::None;
    alignas(8) std::array<std::byte, 128> storage{};
};

// One cell whose text a virtual list needs (msg::ListCellText): row and
// column in display order; `buffer` takes zero-terminated UTF-8, at most
// size - 1 bytes.
struct ListCellRequest {
    int row = 0;
    int column = 0;
    char* buffer = nullptr;
    int size = 0;
};

// The colour of one cell a list draws (msg::ListCellColour): row and column
// in display order; the procedure sets `coloured` for a colour of its own.
struct ListCellColourRequest {
    int row = 0;
    int column = 0;
    bool coloured = false;
    Colour colour = 0;
};

// What to draw a control the program draws itself in (msg::DrawControl):
// the control's DC and its client rectangle.
struct DrawControlRequest {
    Dc dc = Dc::None;
    Rect rect;
};

// One file type of the Save As dialog, UTF-8: "CSV (точка с запятой)" and
// "*.csv"; `extension` without the dot is appended to a name typed without one.
struct SaveFileType {
    const char* nameUtf8;
    const char* patternUtf8;
    const char* extensionUtf8;
};

// What the Save As dialog offers: its title, the folder it opens in (empty:
// the platform's choice), the name it proposes and the file types.
struct SaveFileRequest {
    const char* titleUtf8 = "";
    const char* folderUtf8 = "";
    const char* fileNameUtf8 = "";
    const SaveFileType* types = nullptr;
    int typeCount = 0;
};

// A column of a report-view list.
struct ListColumn {
    const char* titleUtf8;
    int width;  // pixels
    bool rightAligned;
};

// The dialog procedure the program gives the window system.  It is called for
// every message of the dialog window, from the first one the platform sends.
using DialogProcedure = MessageResult (*)(Window window, unsigned message, WParam wParam,
                                          LParam lParam);

// The procedure of a modeless dialog, with the context the program gave at
// its creation (the window object it belongs to).
using ContextDialogProcedure = MessageResult (*)(void* context, Window window, unsigned message,
                                                 WParam wParam, LParam lParam);

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // ---- Dialog and process --------------------------------------------

    // Creates the dialog from template `templateId` of `instance`, owned by
    // `owner`, and runs its modal loop, calling `procedure` for each message
    // (WM_INITDIALOG once all controls exist).  Returns when the modal loop
    // ends; at once, with a negative value, if the dialog cannot be created.
    virtual std::intptr_t RunModalDialog(Instance instance, int templateId, Window owner,
                                         DialogProcedure procedure) = 0;

    // Ends the process with `exitCode`.  On a real platform it does not
    // return; the headless implementation records the code and ends its modal
    // loop once the current message has been handled.
    virtual void EndProcess(unsigned exitCode) = 0;

    // The child control of `dialog` with control ID `id`, or None.
    virtual Window GetDialogItem(Window dialog, int id) = 0;

    // Sets the big (caption / task switcher) icon of `window`.
    virtual void SetBigIcon(Window window, Icon icon) = 0;

    // Icon resource `id` of `instance` (shared; never destroyed), or None.
    virtual Icon LoadIconResource(Instance instance, int id) = 0;

    // Makes the common-control classes available (InitCommonControls).
    virtual void InitCommonControls() = 0;

    // ---- Texts -----------------------------------------------------------

    // Replaces the text of `window` (WM_SETTEXT); for a status window, the
    // text of part 0.  The window keeps its own copy.
    virtual void SetWindowText(Window window, const char* text) = 0;

    // Copies at most size - 1 bytes of the text `window` shows into `buffer`,
    // always zero-terminated when size > 0 (WM_GETTEXT).  For a drop-down
    // list, the text of the selected entry, or the empty text.  Returns the
    // number of bytes copied.
    virtual int GetWindowText(Window window, char* buffer, int size) = 0;

    // Loads string-table row `id` of `instance` into `buffer` (at most
    // size - 1 bytes, zero-terminated).  Returns the length, 0 when the row is
    // missing.
    virtual int LoadStringResource(Instance instance, unsigned id, char* buffer, int size) = 0;

    // ---- Check boxes and radio buttons -----------------------------------

    virtual void SetCheck(Window button, bool checked) = 0;  // BM_SETCHECK
    virtual bool IsChecked(Window button) = 0;               // BM_GETCHECK

    // ---- Up-down controls ------------------------------------------------

    virtual void UpDownSetRange(Window upDown, int minimum, int maximum) = 0;  // UDM_SETRANGE
    // Sets the position, clamped to the range as the control does.
    virtual void UpDownSetPos(Window upDown, int position) = 0;  // UDM_SETPOS
    virtual int UpDownGetPos(Window upDown) = 0;                 // UDM_GETPOS, low word

    // ---- Drop-down list (combo box without sorting) -----------------------

    // Appends an entry; returns its index, or a negative value on failure.
    virtual int ComboAddString(Window combo, const char* text) = 0;  // CB_ADDSTRING
    // Index of the first entry, searching from the start of the list, whose
    // text begins with `text` (case-insensitive), or -1.
    virtual int ComboFindString(Window combo, const char* text) = 0;  // CB_FINDSTRING
    // Selects entry `index` (-1: none).  Raises no notification.
    virtual void ComboSetCurSel(Window combo, int index) = 0;  // CB_SETCURSEL

    // ---- Progress bar ----------------------------------------------------

    virtual void ProgressSetRange(Window progress, int minimum, int maximum) = 0;  // PBM_SETRANGE
    virtual void ProgressSetPos(Window progress, int position) = 0;                // PBM_SETPOS

    // ---- Status window ---------------------------------------------------

    // Creates a status window along the bottom of `parent` with `style`,
    // initial text `text` and control ID `id`; None on failure.
    virtual Window CreateStatusWindow(unsigned style, const char* text, Window parent,
                                      int id) = 0;
    // Lays out `count` parts with the given right edges (SB_SETPARTS).
    virtual bool StatusSetParts(Window status, int count, const int* rightEdges) = 0;
    // Sets the text of a part; `partAndStyle` is the part index OR'ed with
    // the drawing flags (SB_SETTEXT).  Returns the message's result.
    virtual std::intptr_t StatusSetText(Window status, unsigned partAndStyle,
                                        const char* text) = 0;

    // ---- Timers ----------------------------------------------------------

    // Starts (or restarts) window timer `id` of `window`; its ticks arrive as
    // WM_TIMER with wParam = id through the dialog procedure.
    virtual bool SetTimer(Window window, TimerId id, unsigned periodMs) = 0;
    virtual bool KillTimer(Window window, TimerId id) = 0;

    // ---- Settings file and clock ----------------------------------------

    // GetPrivateProfileString: the value of `key` in `section` of INI file
    // `file`, or `defaultValue`; at most size - 1 bytes, zero-terminated.
    // Returns the number of bytes copied.
    virtual int GetProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, int size, const char* file) = 0;

    virtual LocalTime GetLocalTime() = 0;
    // The same moment as Unix time: seconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t GetUnixTime() = 0;
    // Seconds the local time is ahead of UTC at `unixSeconds`, with the
    // daylight saving of that date; the zone GetLocalTime reads its clock in.
    // The one call any thread may make (a function of the system's zone
    // only): the journal window's export formats its dates on its own thread.
    virtual std::int32_t UtcOffsetAt(std::int64_t unixSeconds) = 0;
    // Milliseconds since an arbitrary start that never go back, whatever is
    // done to the wall clock: for measuring how long something has waited.
    virtual std::uint64_t GetTickCountMs() = 0;

    // ---- Drawing (the few GDI operations the display uses) ---------------

    virtual Rect GetClientRect(Window window) = 0;
    // Width in pixels of a vertical scroll bar (SM_CXVSCROLL).
    virtual int VerticalScrollBarWidth() = 0;
    virtual Dc GetDc(Window window) = 0;
    virtual void ReleaseDc(Window window, Dc dc) = 0;
    virtual Dc CreateCompatibleDc(Dc dc) = 0;
    virtual void DeleteDc(Dc dc) = 0;
    virtual GdiObject CreateCompatibleBitmap(Dc dc, int width, int height) = 0;
    // Bitmap resource `id` of `instance`, owned by the caller, or None.
    virtual GdiObject LoadBitmapResource(Instance instance, int id) = 0;
    virtual bool GetBitmapInfo(GdiObject bitmap, BitmapInfo& info) = 0;
    virtual GdiObject CreateSolidBrush(Colour colour) = 0;
    // The stock null pen (not owned; deleting it does nothing).
    virtual GdiObject GetNullPen() = 0;
    // Selects a bitmap, brush or pen into `dc`; returns the one it replaces.
    virtual GdiObject SelectObject(Dc dc, GdiObject object) = 0;
    virtual bool DeleteObject(GdiObject object) = 0;
    virtual void SetRop2(Dc dc, int mode) = 0;
    // Rectangle with the selected pen as outline and the selected brush as
    // fill; (right, bottom) exclusive, as GDI draws it.
    virtual bool DrawRectangle(Dc dc, int left, int top, int right, int bottom) = 0;
    virtual bool BitBlt(Dc destination, int x, int y, int width, int height, Dc source,
                        int sourceX, int sourceY, RasterOp op) = 0;
    // Width and height of `length` bytes of `text` in the font selected into
    // `dc` (GetTextExtentPoint32).
    virtual bool GetTextExtent(Dc dc, const char* text, int length, Size& size) = 0;
    virtual Dc BeginPaint(Window window, PaintSession& session) = 0;
    virtual void EndPaint(Window window, PaintSession& session) = 0;
    virtual bool DrawIcon(Dc dc, int x, int y, Icon icon) = 0;
    // A solid pen one pixel wide, owned by the caller (DeleteObject).
    virtual GdiObject CreatePen(Colour colour) = 0;
    // A line with the selected pen from (x0, y0) to (x1, y1), the last point
    // left out, as GDI's MoveTo and LineTo draw it.
    virtual bool DrawLine(Dc dc, int x0, int y0, int x1, int y1) = 0;
    // A short text in the dialogs' own font (8-point MS Shell Dlg, which Wine
    // has as well) and `colour`, without a background, its top at `y` and
    // placed at `x` as `align` says.  Nothing is drawn for a text that is
    // not UTF-8.  The DC's own font, colours and alignment stay.
    virtual bool DrawTextUtf8(Dc dc, int x, int y, TextAlign align, const char* textUtf8, Colour colour) = 0;
    // The width and height DrawTextUtf8 gives `textUtf8` in `dc`; 0 x 0 when
    // it cannot be measured.
    virtual Size TextExtentUtf8(Dc dc, const char* textUtf8) = 0;
    // Asks for `window` to be drawn again; a control the program draws itself
    // then brings msg::DrawControl to its dialog's procedure.
    virtual void InvalidateWindow(Window window) = 0;

    // ---- System menu -----------------------------------------------------

    // Appends a separator, or an item with command ID `commandId` (below
    // kSystemCommandFirst, low four bits clear) and UTF-8 text, to the system
    // menu of `window`.  A choice of the item reaches the window's procedure
    // as WM_SYSCOMMAND with wParam = commandId.
    virtual bool AppendSystemMenuSeparator(Window window) = 0;
    virtual bool AppendSystemMenuItem(Window window, unsigned commandId, const char* textUtf8) = 0;

    // ---- Modeless dialogs --------------------------------------------------

    // Creates a modeless dialog from template `templateId` of `instance`,
    // owned by `owner`, and returns at once with its handle (None on
    // failure).  `procedure` gets each of its messages with `context`
    // (WM_INITDIALOG once all controls exist) as long as the window lives; it
    // runs inside the message loop that is already running (the main
    // dialog's).
    virtual Window CreateModelessDialog(Instance instance, int templateId, Window owner,
                                        ContextDialogProcedure procedure, void* context) = 0;
    // Destroys a window created by CreateModelessDialog, with its controls;
    // its procedure gets no message after this returns.
    virtual void DestroyWindow(Window window) = 0;
    // Shows `window` (restored if minimised) and brings it to the front.
    virtual void BringToFront(Window window) = 0;
    // Gives the keyboard focus to `window`.
    virtual void SetFocus(Window window) = 0;
    virtual void EnableWindow(Window window, bool enabled) = 0;

    // ---- UTF-8 texts (windows that show any Unicode text) ----------------

    // As SetWindowText and GetWindowText, with the text in UTF-8; the
    // platform side converts to and from its wide characters.  GetWindowText
    // copies whole characters only: no sequence is cut.  Malformed UTF-8 is
    // shown as U+FFFD.
    virtual void SetWindowTextUtf8(Window window, const char* textUtf8) = 0;
    virtual int GetWindowTextUtf8(Window window, char* buffer, int size) = 0;
    // A combo box's entries in UTF-8: appended (its index, negative on
    // failure), all removed, and the index of the selected one (-1: none).  The
    // text of a combo box with an edit is what its edit shows (Get/SetWindowTextUtf8).
    virtual int ComboAddStringUtf8(Window combo, const char* textUtf8) = 0;  // CB_ADDSTRING
    virtual void ComboResetContent(Window combo) = 0;                         // CB_RESETCONTENT
    virtual int ComboGetCurSel(Window combo) = 0;                             // CB_GETCURSEL
    // The most characters (UTF-16 units) an edit takes from the user (EM_SETLIMITTEXT).
    virtual void EditSetLimit(Window edit, int characters) = 0;

    // ---- Report-view list in virtual (owner-data) mode --------------------

    // Replaces the columns of `list` (the list's header).
    virtual bool ListSetColumns(Window list, const ListColumn* columns, int count) = 0;
    // Sets the number of rows; their texts are asked for with
    // msg::ListCellText when shown, and the shown ones are redrawn.  The
    // selection is cleared.
    virtual void ListSetItemCount(Window list, int count) = 0;
    // Redraws the rows (their texts changed; their number did not).
    virtual void ListRedraw(Window list) = 0;
    virtual int ListGetSelection(Window list) = 0;  // the selected row, or -1
    // Selects and focuses row `row` and scrolls it into view; -1 clears the
    // selection.  Raises msg::ListSelectionChange as the user's choice does.
    virtual void ListSetSelection(Window list, int row) = 0;

    // ---- Results out of the program ----------------------------------------

    // Replaces the clipboard's content with `textUtf8` as Unicode text
    // (CF_UNICODETEXT), on behalf of `owner`.  False when the clipboard could
    // not be taken or the memory not had; the clipboard is then unchanged.
    virtual bool SetClipboardTextUtf8(Window owner, const char* textUtf8) = 0;
    // The standard Save As dialog, modal to `owner`, asking before it
    // replaces a file.  True when the user chose a file: its path, UTF-8, in
    // `pathBuffer` (at most size - 1 bytes; a path that does not fit counts
    // as cancelled) and the index of the file type chosen in `typeIndex`.
    // False when cancelled.
    virtual bool ChooseSaveFile(Window owner, const SaveFileRequest& request, char* pathBuffer,
                                int size, int& typeIndex) = 0;
    // Opens file `pathUtf8` in the program the user has for its type (the
    // browser for HTML), as a double click in the file manager would.  False
    // when it could not be started.
    virtual bool OpenWithUserProgram(Window owner, const char* pathUtf8) = 0;
    // A modal message box with an error sign and one OK button.
    virtual void ShowErrorMessage(Window owner, const char* textUtf8, const char* captionUtf8) = 0;
    // A modal message box with a warning sign and the buttons Retry and
    // Cancel.  True when the user chose Retry.
    virtual bool AskRetry(Window owner, const char* textUtf8, const char* captionUtf8) = 0;
    // A modal message box with an information sign and one OK button: news
    // that is no failure.
    virtual void ShowInformationMessage(Window owner, const char* textUtf8, const char* captionUtf8) = 0;
};

}  // namespace ws
