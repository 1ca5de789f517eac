/*
 * Plays a windowing platform in memory: it builds dialogs from templates, keeps windows, drawing
 * objects, device contexts and timers in tables, and calls the program's dialog procedure with the
 * messages a desktop would send. StartDialog creates the main dialog; after that a loop, or a
 * caller using Pump and AdvanceTime, delivers tasks, paints and ticks. Driving methods such as
 * Click change a control and notify the procedure, and the reading methods look at the same
 * tables. The options choose a real or a virtual clock; the virtual one moves only as timers are
 * delivered or time is advanced.
 */
#include "app/headless/headless_window_system.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

#include "app/control_map.h"
#include "app/dialog_templates.h"
#include "app/headless/ini_file.h"
#include "app/headless/system_utc_offset.h"
#include "app/resource_ids.h"
#include "protocol/cp1251.h"

namespace headless {

namespace {

// A window handle is this base plus 4 times the window's index in the table, so the third window
// is 0x10008. Find reverses the calculation.
constexpr std::uintptr_t kWindowBase = 0x10000;
constexpr std::uintptr_t kWindowStep = 4;
// An icon handle is this base plus the resource id. There is no icon object behind it, so nothing
// has to be freed.
constexpr std::uintptr_t kIconBase = 0x40000;

// Base units of 8-point "MS Shell Dlg".
constexpr int kStatusHeight = 22;
// Used for the width and the height of an icon, in painting and in the layout of icon statics.
constexpr int kIconSize = 32;
constexpr int kCharWidth = 6, kCharHeight = 13;

// The background a window's surface starts with. Colours hold red in the lowest byte, which is why
// the red lamp is 0x0000DC.
constexpr ws::Colour kFaceColour = 0xF0F0F0;
constexpr ws::Colour kLampOnColour = 0x0000DC;   // red
constexpr ws::Colour kLampOffColour = 0x808080;  // grey
constexpr ws::Colour kWindowIconColour = 0x00A000;

// Style bits the window system interprets.
constexpr unsigned kStyleDisabled = 0x08000000;
constexpr unsigned kStyleDlgFrame = 0x00400000;
constexpr unsigned kStyleGroup = 0x00020000;
constexpr unsigned kExDlgModalFrame = 0x00000001;
constexpr unsigned kExClientEdge = 0x00000200;
constexpr unsigned kExStaticEdge = 0x00020000;
constexpr unsigned kStaticTypeMask = 0x1F, kStaticIcon = 0x03, kStaticOwnerDraw = 0x0D;
constexpr unsigned kButtonTypeMask = 0x0F;
constexpr unsigned kUpDownWrap = 0x0001, kUpDownHorizontal = 0x0040;

// Values of the low four bits of a button's style. The Auto kinds change their own check state on
// a click; the others only notify the dialog.
enum ButtonType : unsigned {
    PushButton = 0, DefPushButton = 1, CheckBox = 2, AutoCheckBox = 3, RadioButton = 4,
    ThreeState = 5, AutoThreeState = 6, GroupBox = 7, AutoRadioButton = 9,
};

// The minimum lies above the maximum, so until UpDownSetRange is called the up arrow lowers the
// number.
constexpr int kUpDownDefaultMin = 100, kUpDownDefaultMax = 0;  // the control's own default
// SetTimer brings periods into this range, so a period of 0 becomes 10 ms.
constexpr unsigned kUserTimerMinimum = 10, kUserTimerMaximum = 0x7FFFFFFF;

// The record BeginPaint leaves in a paint session.
struct PaintRecord {
    std::uint32_t magic;
    std::uintptr_t window;
    std::uintptr_t dc;
};
// EndPaint looks for this mark to recognise a session that BeginPaint has filled and that has not
// been ended yet.
constexpr std::uint32_t kPaintMagic = 0x50414E54;
// The record is copied bytewise into the session's storage, so it has to fit there.
static_assert(sizeof(PaintRecord) <= sizeof(ws::PaintSession::storage));

// Multiplies in 64 bits, so the product of two ints cannot overflow, and rounds to the nearest
// integer with halves away from zero: 7 * 6 / 4 gives 11 and -7 * 6 / 4 gives -11. The denominator
// has to be positive.
int MulDiv(int number, int numerator, int denominator) {
    const long long product = (long long)number * numerator;
    const long long half = denominator / 2;
    return int(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// Packs two 16-bit words into one message parameter, cutting off higher bits: id 1002 (0x3EA) with
// code 1 gives 0x103EA.
ws::WParam MakeWParam(unsigned low, unsigned high) {
    return ws::WParam((low & 0xFFFF) | (std::uintptr_t(high & 0xFFFF) << 16));
}

// Class names compare without regard to ASCII case, as the platform's do.
bool SameClassName(const char* name, const char* lower) {
    // Only the first name is folded, so the second has to be lower-case already.
    for (; *name != '\0' && *lower != '\0'; ++name, ++lower)
        if (((*name >= 'A' && *name <= 'Z') ? char(*name - 'A' + 'a') : *name) != *lower) return false;
    // Both names must end together; otherwise "editbox" would pass for "edit".
    return *name == *lower;
}

// An unknown class gives an empty result, which makes BuildDialog refuse the whole template.
// Dialog is not in the table, so a template cannot contain a dialog as a control.
std::optional<WindowKind> KindFromClass(const char* name) {
    static constexpr std::pair<const char*, WindowKind> kClasses[] = {
        {"static", WindowKind::Static},
        {"button", WindowKind::Button},
        {"edit", WindowKind::Edit},
        {"combobox", WindowKind::ComboBox},
        {"msctls_updown32", WindowKind::UpDown},
        {"msctls_trackbar32", WindowKind::Trackbar},
        {"msctls_progress32", WindowKind::Progress},
        {"msctls_statusbar32", WindowKind::Status},
        {"syslistview32", WindowKind::ListView},
    };
    for (const auto& [lower, kind] : kClasses)
        if (SameClassName(name, lower)) return kind;
    return std::nullopt;
}

// Thickness of the border on one side; callers subtract it twice. A dialog frame counts 3 and
// takes precedence over a plain border of 1, and the edges add to that. A plain border with a
// client edge is 1 + 2 = 3, which leaves 94 of a width of 100.
int FrameWidth(unsigned style, unsigned exStyle) {
    int frame = 0;
    if ((style & kStyleDlgFrame) != 0 || (exStyle & kExDlgModalFrame) != 0) frame = 3;
    else if ((style & ws::StyleBorder) != 0) frame = 1;
    if ((exStyle & kExClientEdge) != 0) frame += 2;
    if ((exStyle & kExStaticEdge) != 0) frame += 1;
    return frame;
}

// Case folding of the letters Windows-1251 holds (Latin and Cyrillic), for
// the list's case-insensitive search.
char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    // The main Cyrillic capitals lie 0x20 below their small letters, whereas the block that starts
    // at 0x0400 lies 0x50 below: 0x0401 folds to 0x0451.
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    if (c == 0x0490) return 0x0491;
    return c;
}

// Both texts are Windows-1251 with one byte per character, so equal indices mean equal positions.
// An empty prefix matches any text.
bool StartsWithFolded(const std::string& text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (length > text.size()) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (Fold(cp1251::ToUnicode((unsigned char)text[i])) !=
            Fold(cp1251::ToUnicode((unsigned char)prefix[i])))
            return false;
    return true;
}

// Copies at most size - 1 bytes and always adds the NUL: "abcdef" into a buffer of 4 becomes "abc"
// and returns 3. The result is the number of bytes copied, not the length of the full text.
int CopyText(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const int length = int(std::min<std::size_t>(text.size(), std::size_t(size - 1)));
    std::memcpy(buffer, text.data(), std::size_t(length));
    buffer[length] = '\0';
    return length;
}

ws::Colour IconColour(int iconId) {
    switch (iconId) {
    case resource_ids::IconLampOn: return kLampOnColour;
    case resource_ids::IconLampOff: return kLampOffColour;
    default: return kWindowIconColour;
    }
}

bool InIconDisc(int x, int y) {
    // Doubling the coordinates puts the centre, which lies between two pixels, on a whole number.
    // The limit 28 is then a radius of 14 pixels: in row 16, x = 2 gives -27 and lies inside,
    // while x = 1 gives -29 and lies outside.
    const int dx = 2 * x + 1 - kIconSize, dy = 2 * y + 1 - kIconSize;  // doubled, from the centre
    return dx * dx + dy * dy <= 28 * 28;
}

// Paints only the disc and leaves the corners as they are. Pixels beyond the surface are skipped,
// so an icon may hang over an edge.
void PaintIcon(Surface& surface, int left, int top, int iconId) {
    const ws::Colour colour = IconColour(iconId);
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x)
            if (InIconDisc(x, y) && surface.Contains(left + x, top + y)) surface.At(left + x, top + y) = colour;
}

bool ValidIcon(int id) {
    return id == resource_ids::IconLampOn || id == resource_ids::IconLampOff ||
           id == resource_ids::IconWindow;
}

// Turns a handle from LoadIconResource back into its resource id. 0 means that the handle names no
// known icon.
int IconIdOf(ws::Icon icon) {
    const auto value = std::uintptr_t(icon);
    if (value < kIconBase) return 0;
    const int id = int(value - kIconBase);
    return ValidIcon(id) ? id : 0;
}

// Leading blanks are kept: " 5 " becomes " 5". A null text becomes an empty one.
std::string StripTrailingBlanks(const char* text) {
    std::string value = text != nullptr ? text : "";
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
}

}  // namespace

// Gives the platform's own spelling of the names. The lookup in KindFromClass ignores case, so
// this mixed-case form is found there as well.
const char* ClassName(WindowKind kind) {
    switch (kind) {
    case WindowKind::Dialog: return "#32770";
    case WindowKind::Static: return "Static";
    case WindowKind::Button: return "Button";
    case WindowKind::Edit: return "Edit";
    case WindowKind::ComboBox: return "ComboBox";
    case WindowKind::UpDown: return "msctls_updown32";
    case WindowKind::Trackbar: return "msctls_trackbar32";
    case WindowKind::Progress: return "msctls_progress32";
    case WindowKind::Status: return "msctls_statusbar32";
    case WindowKind::ListView: return "SysListView32";
    }
    return "";
}

HeadlessWindowSystem::HeadlessWindowSystem(Options options)
    : options(std::move(options)), start(std::chrono::steady_clock::now()) {
    // The stock objects have to exist before the first device context, since AddDc copies the
    // stock brush and pen handles into it.
    AddStockObjects();
}

// Returns to the state of a new object but keeps the options, the converted resource texts and the
// loaded glyph bitmap. Handles obtained before a reset must not be used afterwards, because
// numbering starts again and the same value may come to name something else.
void HeadlessWindowSystem::Reset() {
    windows.clear();
    childById.clear();
    objects.clear();
    dcs.clear();
    nextObject = 0x20000;
    nextDc = 0x30000;
    dialogWindow = statusWindow = ws::Window::None;
    dialogProcedure = nullptr;
    ended = false;
    exitCode = 0;
    paintPending = false;
    initCommonControlsCalls = 0;
    timers.clear();
    nextTimerOrder = 0;
    virtualNow = 0;
    // Both clocks start again at zero, and the virtual local time is set to a fixed date, so runs
    // with virtual time are repeatable.
    start = std::chrono::steady_clock::now();
    baseTime = ws::LocalTime{2024, 1, 1, 12, 0, 0, 0};
    baseTimeAt = 0;
    timeZone = nullptr;
    profileFiles.clear();
    outside = {};
    loopHook = {};
    {
        // Tasks may be posted from another thread, so the queue is touched only under its mutex.
        std::lock_guard lock(taskMutex);
        tasks.clear();
    }
    // Clearing the object table removed the stock objects too. They are created anew and their
    // handles stored again.
    AddStockObjects();
}

// Creates the objects a device context starts with, as well as the dialog font. The stock mark
// keeps DeleteObject from removing them, lets the stock bitmap sit in several memory contexts at
// once and leaves them out of LiveGdiObjects.
void HeadlessWindowSystem::AddStockObjects() {
    GdiData pen;
    pen.kind = ObjectKind::Pen;
    pen.stock = true;
    pen.nullPen = true;
    stockNullPen = AddObject(pen);
    // The same record is reused for the black pen. AddObject takes its argument by value, so the
    // null pen already stored does not change.
    pen.nullPen = false;
    pen.colour = 0;
    stockBlackPen = AddObject(pen);
    GdiData brush;
    brush.kind = ObjectKind::Brush;
    brush.stock = true;
    brush.colour = 0xFFFFFF;
    stockWhiteBrush = AddObject(brush);
    GdiData bitmap;
    bitmap.kind = ObjectKind::Bitmap;
    bitmap.stock = true;
    bitmap.surface = Surface(1, 1, 0);
    stockBitmap = AddObject(std::move(bitmap));
    GdiData font;
    font.kind = ObjectKind::Font;
    font.stock = true;
    dialogFont = AddObject(font);
}

HeadlessWindowSystem::~HeadlessWindowSystem() = default;

// ---- Lookups ---------------------------------------------------------------

HeadlessWindowSystem::WindowData* HeadlessWindowSystem::Find(ws::Window window) {
    const auto value = std::uintptr_t(window);
    if (value < kWindowBase || (value - kWindowBase) % kWindowStep != 0) return nullptr;
    const std::size_t index = (value - kWindowBase) / kWindowStep;
    return index < windows.size() && !windows[index].destroyed ? &windows[index] : nullptr;
}

const HeadlessWindowSystem::WindowData* HeadlessWindowSystem::Find(ws::Window window) const {
    // Casting const away changes nothing, as the other overload only looks the window up.
    return const_cast<HeadlessWindowSystem*>(this)->Find(window);
}

// The usual entry of the control methods: a handle of the wrong kind is treated exactly like one
// that does not exist.
HeadlessWindowSystem::WindowData* HeadlessWindowSystem::FindKind(ws::Window window,
                                                                 WindowKind kind) {
    WindowData* data = Find(window);
    return data != nullptr && data->kind == kind ? data : nullptr;
}

ws::Window HeadlessWindowSystem::Control(int controlId) const {
    if (dialogWindow == ws::Window::None) return ws::Window::None;
    return Child(dialogWindow, controlId);
}

// Looks only at direct children of the given parent, so the same id can be used in different
// dialogs.
ws::Window HeadlessWindowSystem::Child(ws::Window parent, int id) const {
    const auto it = childById.find({parent, id});
    return it != childById.end() ? HandleAt(it->second) : ws::Window::None;
}

const HeadlessWindowSystem::WindowData* HeadlessWindowSystem::FindControl(int controlId) const {
    return Find(Control(controlId));
}

ws::Window HeadlessWindowSystem::AddWindow(WindowData data) {
    // The index is taken before the window is added, when the size is still the new window's
    // position. emplace does not replace an entry, so when controls share an id, as static texts
    // often do, a lookup finds the first one.
    childById.emplace(std::pair(data.parent, data.id), windows.size());
    windows.push_back(std::move(data));
    return HandleAt(windows.size() - 1);
}

HeadlessWindowSystem::GdiData* HeadlessWindowSystem::FindObject(ws::GdiObject object) {
    const auto it = objects.find(std::uintptr_t(object));
    return it != objects.end() ? &it->second : nullptr;
}

ws::GdiObject HeadlessWindowSystem::AddObject(GdiData data) {
    // Numbers are handed out in order and not reused before Reset, so a stale handle does not hit
    // a newer object.
    const std::uintptr_t handle = nextObject++;
    objects.emplace(handle, std::move(data));
    return ws::GdiObject(handle);
}

ws::Dc HeadlessWindowSystem::AddDc(DcData data) {
    const std::uintptr_t handle = nextDc++;
    // The stock brush and pen replace whatever the caller put into the data, so a new context
    // always starts with them.
    data.brush = stockWhiteBrush;
    data.pen = stockBlackPen;
    dcs.emplace(handle, data);
    return ws::Dc(handle);
}

Surface HeadlessWindowSystem::NewSurface(int width, int height, ws::Colour fill) const {
    // With drawing switched off a surface still knows its width and height, so GetBitmapInfo gives
    // the same sizes in both modes.
    if (options.drawPixels) return Surface(width, height, fill);
    Surface sizeOnly;  // no pixels: nothing is drawn, and none can be read
    sizeOnly.width = width;
    sizeOnly.height = height;
    return sizeOnly;
}

Surface& HeadlessWindowSystem::SurfaceOf(const WindowData& window) const {
    // The surface is made on first use, which is why a const method may fill it in. Windows that
    // are never drawn on or read cost no pixels.
    if (!window.surface) {
        window.surface = NewSurface(window.clientWidth, window.clientHeight, kFaceColour);
        if (window.iconId != 0 && options.drawPixels) PaintIcon(*window.surface, 0, 0, window.iconId);
    }
    return *window.surface;
}

// Finds where drawing on a context ends up: the window's own surface for a window context, the
// selected bitmap for a memory context. Null means an unknown context, a vanished window or a
// missing bitmap, and the drawing methods then report failure.
Surface* HeadlessWindowSystem::DcSurface(ws::Dc dc) {
    const auto it = dcs.find(std::uintptr_t(dc));
    if (it == dcs.end()) return nullptr;
    if (it->second.window != ws::Window::None) {
        WindowData* window = Find(it->second.window);
        return window != nullptr ? &SurfaceOf(*window) : nullptr;
    }
    GdiData* bitmap = FindObject(it->second.bitmap);
    return bitmap != nullptr ? &bitmap->surface : nullptr;
}

ws::MessageResult HeadlessWindowSystem::Send(unsigned message, ws::WParam wParam,
                                             ws::LParam lParam) {
    // The answer 0 is the same as that of a procedure that did not handle the message, so callers
    // cannot tell the two apart.
    if (!CanDeliver()) return 0;
    return dialogProcedure(dialogWindow, message, wParam, lParam);
}

// ---- Dialog and process ----------------------------------------------------

const std::string& HeadlessWindowSystem::Windows1251(const char* utf8Resource) {
    // Each resource text is converted once and then served from the cache; the reference returned
    // points into that cache.
    auto it = windows1251Texts.find(utf8Resource);
    if (it == windows1251Texts.end())
        it = windows1251Texts.emplace(utf8Resource, cp1251::FromUtf8(utf8Resource)).first;
    return it->second;
}

ws::Window HeadlessWindowSystem::BuildDialog(const dialog_template::DialogTemplate& dt,
                                             ws::Window owner, bool utf8Texts,
                                             ws::Window& focus) {
    // Check every class first, so that a failed creation leaves nothing.
    for (std::size_t i = 0; i < dt.controlCount; ++i)
        if (!KindFromClass(dt.controls[i].className)) return ws::Window::None;

    // Template sizes are in dialog units: a quarter of the base unit across and an eighth down.
    // With base units of 6 and 13, a control 50 wide and 14 high becomes 75 by 23 pixels, as 22.75
    // is rounded.
    WindowData dialog;
    dialog.kind = WindowKind::Dialog;
    dialog.templateId = dt.id;
    dialog.style = dt.style;
    dialog.exStyle = dt.extendedStyle;
    dialog.parent = owner;
    dialog.utf8 = utf8Texts;
    // The flag decides the encoding the window stores: UTF-8 as it stands in the template, or
    // Windows-1251. The text methods look at the copy in each window to know when to convert.
    dialog.text = utf8Texts ? std::string(dt.captionUtf8) : Windows1251(dt.captionUtf8);
    dialog.clientWidth = MulDiv(dt.width, options.baseUnitX, 4);
    dialog.clientHeight = MulDiv(dt.height, options.baseUnitY, 8);
    // Where the client area lies on the screen; the caption and frame are not modelled.
    dialog.rect.left = MulDiv(dt.x, options.baseUnitX, 4);
    dialog.rect.top = MulDiv(dt.y, options.baseUnitY, 8);
    dialog.rect.right = dialog.rect.left + dialog.clientWidth;
    dialog.rect.bottom = dialog.rect.top + dialog.clientHeight;
    const ws::Window dialogHandle = AddWindow(std::move(dialog));

    focus = ws::Window::None;
    for (std::size_t i = 0; i < dt.controlCount; ++i) {
        const dialog_template::ControlTemplate& control = dt.controls[i];
        WindowData data;
        // The result can be dereferenced without a test, because the first loop has already turned
        // away unknown classes.
        data.kind = *KindFromClass(control.className);
        data.id = control.id;
        data.style = control.style;
        data.exStyle = control.extendedStyle;
        data.parent = dialogHandle;
        data.iconId = control.iconOrdinal;
        data.utf8 = utf8Texts;
        // A control with an icon number shows that icon, so its text stays empty.
        if (control.iconOrdinal == 0)
            data.text = utf8Texts ? std::string(control.textUtf8) : Windows1251(control.textUtf8);
        data.rect.left = MulDiv(control.x, options.baseUnitX, 4);
        data.rect.top = MulDiv(control.y, options.baseUnitY, 8);
        int width = MulDiv(control.width, options.baseUnitX, 4);
        int height = MulDiv(control.height, options.baseUnitY, 8);
        if (data.kind == WindowKind::Static && (control.style & kStaticTypeMask) == kStaticIcon)
            width = height = kIconSize;  // an icon static takes its icon's size
        data.rect.right = data.rect.left + width;
        data.rect.bottom = data.rect.top + height;
        const int frame = FrameWidth(control.style, control.extendedStyle);
        // The frame may be thicker than a tiny control, so the client size stops at 0 instead of
        // going negative.
        data.clientWidth = std::max(0, width - 2 * frame);
        data.clientHeight = std::max(0, height - 2 * frame);
        if (data.kind == WindowKind::UpDown) {
            data.rangeMin = kUpDownDefaultMin;
            data.rangeMax = kUpDownDefaultMax;
        } else if (data.kind == WindowKind::Progress) {
            data.rangeMax = 100;
        } else if (data.kind == WindowKind::ComboBox) {
            constexpr unsigned kComboTypeMask = 0x3, kComboDropDown = 0x2;  // CBS_DROPDOWN
            // Only a drop-down with an edit field, in a dialog that stores UTF-8, keeps a text of
            // its own. Other combo boxes show just the selected entry.
            data.comboEdit = utf8Texts && (control.style & kComboTypeMask) == kComboDropDown;
        }
        const ws::Window handle = AddWindow(std::move(data));
        constexpr unsigned kTabStop = 0x00010000;
        // The first control in template order that is a tab stop, visible and enabled gets the
        // focus. If there is none, the caller receives None.
        if (focus == ws::Window::None && (control.style & kTabStop) != 0 &&
            (control.style & ws::StyleVisible) != 0 && (control.style & kStyleDisabled) == 0)
            focus = handle;
    }
    return dialogHandle;
}


// Builds the main dialog and runs its initialisation, but no loop. Returns -1 for a wrong instance
// or template, a null procedure, an unknown owner or when a main dialog already exists, and 0
// otherwise.
std::intptr_t HeadlessWindowSystem::StartDialog(ws::Instance instance, int templateId,
                                                ws::Window owner,
                                                ws::DialogProcedure procedure) {
    if (procedure == nullptr || instance != Instance() ||
        templateId != dialog_template::kTemplateId || dialogWindow != ws::Window::None)
        return -1;
    if (owner != ws::Window::None && Find(owner) == nullptr) return -1;

    ws::Window focus = ws::Window::None;
    dialogWindow = BuildDialog(dialog_template::kMainDialog, owner, false, focus);
    if (dialogWindow == ws::Window::None) return -1;

    // Set only after the dialog has been built, so messages reach the procedure only when all the
    // controls can be looked up.
    dialogProcedure = procedure;
    // The dialog manager gives the dialog its font before WM_INITDIALOG.
    Send(msg::SetFont, ws::WParam(dialogFont), 0);
    // The message carries the control chosen for the focus. The handler may already end the
    // program here, which the loops notice before their first turn.
    Send(ws::msg::InitDialog, ws::WParam(focus), 0);
    paintPending = true;  // a visible dialog is painted once the loop runs
    return 0;
}

std::intptr_t HeadlessWindowSystem::RunModalDialog(ws::Instance instance, int templateId,
                                                   ws::Window owner,
                                                   ws::DialogProcedure procedure) {
    const std::intptr_t started = StartDialog(instance, templateId, owner, procedure);
    if (started < 0) return started;
    if (options.realTime) {
        RunRealTimeLoop();
    } else {
        RunVirtualLoop();
        // Running out of work without an exit code is reported with a value of its own, so a
        // stalled program can be told from one that ended.
        if (!ended) return kModalLoopStalled;
    }
    return std::intptr_t(exitCode);
}

// One turn runs the posted tasks, the hook and a pending paint, then jumps the clock to the next
// timer instead of sleeping. The ended flag is tested after the steps that run program code, since
// any of them may end the process.
void HeadlessWindowSystem::RunVirtualLoop() {
    while (!ended) {
        const bool ranTasks = RunTasks() > 0;
        if (loopHook) loopHook();
        if (ended) break;
        if (paintPending) Paint();
        if (ended) break;
        // The limit is the largest possible time, so this finds the next timer however far ahead
        // it is.
        const std::optional<Timer> next = NextTimer(std::numeric_limits<std::uint64_t>::max());
        if (!next) {
            std::lock_guard lock(taskMutex);
            // Without timers the loop stops only if no task is queued and none ran in this turn.
            // After a turn with tasks it goes round once more, so the hook can react to what they
            // did.
            if (tasks.empty() && !ranTasks) return;  // nothing could ever happen again
            continue;
        }
        // The clock never runs backwards: a timer due at 150 moves it from 100 to 150, while one
        // already overdue leaves it where it is.
        virtualNow = std::max(virtualNow, next->due);
        DeliverTimer(*next);
    }
}

void HeadlessWindowSystem::RunRealTimeLoop() {
    // Without this limit a hook that takes commands from elsewhere would wait for the next timer
    // or task, however distant.
    constexpr std::uint64_t kLongestWaitMs = 50;  // the loop hook runs at least this often
    while (!ended) {
        RunTasks();
        if (loopHook) loopHook();
        if (ended) break;
        if (paintPending) Paint();
        // One due tick a turn, as the platform makes WM_TIMER only when no
        // other message waits: a tick that takes as long as its period
        // cannot keep posted tasks and the loop hook (the commands) waiting.
        if (const std::optional<Timer> next = NextTimer(SteadyNow())) DeliverTimer(*next);
        if (ended) break;

        // Sleeps until the next timer but at most 50 ms: at time 1000 a timer due at 1020 wakes
        // the loop at 1020, and one due at 1300 leaves it at 1050.
        std::uint64_t wakeAt = SteadyNow() + kLongestWaitMs;
        if (const auto next = NextTimer(std::numeric_limits<std::uint64_t>::max()))
            wakeAt = std::min(wakeAt, next->due);
        std::unique_lock lock(taskMutex);
        // The predicate is tested before sleeping, so a task posted between RunTasks and this
        // point is not missed. It also sends early wake-ups without a task back to sleep.
        taskSignal.wait_until(lock, start + std::chrono::milliseconds(wakeAt),
                              [this] { return !tasks.empty(); });
    }
}

// Unlike the platform's call this one returns to its caller. It only records the code and sets the
// flag, and the loops stop at their next test.
void HeadlessWindowSystem::EndProcess(unsigned code) {
    exitCode = code;
    ended = true;
}

ws::Window HeadlessWindowSystem::GetDialogItem(ws::Window dialog, int id) {
    if (dialog == ws::Window::None || Find(dialog) == nullptr) return ws::Window::None;
    return Child(dialog, id);
}

void HeadlessWindowSystem::SetBigIcon(ws::Window window, ws::Icon icon) {
    if (WindowData* data = Find(window)) data->bigIcon = icon;
}

ws::Icon HeadlessWindowSystem::LoadIconResource(ws::Instance instance, int id) {
    // The id is checked here, so a handle other than None always names one of the known icons.
    if (instance != Instance() || !ValidIcon(id)) return ws::Icon::None;
    return ws::Icon(kIconBase + std::uintptr_t(id));
}

void HeadlessWindowSystem::InitCommonControls() { ++initCommonControlsCalls; }

// ---- Texts -----------------------------------------------------------------

void HeadlessWindowSystem::SetWindowText(ws::Window window, const char* text) {
    WindowData* data = Find(window);
    if (data == nullptr) return;
    // The program passes Windows-1251. Windows that store UTF-8 get a converted copy, and a null
    // text empties the window.
    const std::string value = text == nullptr ? std::string() : data->utf8 ? cp1251::ToUtf8(text) : text;
    switch (data->kind) {
    case WindowKind::Status:
        // Setting the text of a status window sets its first part and leaves the others alone.
        if (!data->partTexts.empty()) data->partTexts[0] = value;
        return;
    case WindowKind::ComboBox:
        return;  // a drop-down list has no text of its own to set
    case WindowKind::Edit:
        // Stored before the notification, so a handler that reads the edit back sees the new text.
        data->text = value;
        // The edit control tells its parent that its text changed.
        SendTo(data->parent, ws::msg::Command, MakeWParam(unsigned(data->id), EditChange),
               ws::LParam(window));
        return;
    default:
        data->text = value;
        return;
    }
}

int HeadlessWindowSystem::GetWindowText(ws::Window window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    if (Find(window) == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    // Text returns Windows-1251 for either kind of storage, so the buffer receives one byte per
    // character.
    return CopyText(Text(window), buffer, size);
}

int HeadlessWindowSystem::LoadStringResource(ws::Instance instance, unsigned id, char* buffer,
                                             int size) {
    if (buffer == nullptr || size <= 0) return 0;
    // Terminated at once, so an unknown id or a wrong instance leaves an empty text and not the
    // buffer's old contents.
    buffer[0] = '\0';
    if (instance != Instance()) return 0;
    for (const auto& row : resource_ids::kStringTable)
        if (row.id == id) return CopyText(Windows1251(row.textUtf8), buffer, size);
    return 0;
}

// ---- Buttons ---------------------------------------------------------------

void HeadlessWindowSystem::SetCheck(ws::Window button, bool checked) {
    WindowData* data = FindKind(button, WindowKind::Button);
    if (data == nullptr) return;
    switch (data->style & kButtonTypeMask) {
    case CheckBox: case AutoCheckBox: case RadioButton: case ThreeState: case AutoThreeState:
    case AutoRadioButton:
        data->checked = checked;
        break;
    default:
        break;  // push buttons and group boxes have no check state
    }
}

bool HeadlessWindowSystem::IsChecked(ws::Window button) {
    const WindowData* data = FindKind(button, WindowKind::Button);
    return data != nullptr && data->checked;
}

// ---- Up-down controls ------------------------------------------------------

void HeadlessWindowSystem::UpDownSetRange(ws::Window upDown, int minimum, int maximum) {
    WindowData* data = FindKind(upDown, WindowKind::UpDown);
    if (data == nullptr) return;
    // UDM_SETRANGE carries both limits as 16-bit signed words.
    data->rangeMin = std::int16_t(minimum);
    data->rangeMax = std::int16_t(maximum);
}

void HeadlessWindowSystem::UpDownSetPos(ws::Window upDown, int position) {
    WindowData* data = FindKind(upDown, WindowKind::UpDown);
    if (data == nullptr) return;
    // The range may run downwards, so the limits are sorted first; std::clamp requires the lower
    // one to come first.
    const int low = std::min(data->rangeMin, data->rangeMax);
    const int high = std::max(data->rangeMin, data->rangeMax);
    // The cut to 16 bits comes before the clamp: 70000 becomes 4464 and then 100 in a range from 0
    // to 100.
    data->position = std::clamp<int>(std::int16_t(position), low, high);
}

int HeadlessWindowSystem::UpDownGetPos(ws::Window upDown) {
    const WindowData* data = FindKind(upDown, WindowKind::UpDown);
    return data != nullptr ? data->position : 0;
}

// ---- Drop-down list --------------------------------------------------------

int HeadlessWindowSystem::ComboAddString(ws::Window combo, const char* text) {
    WindowData* data = FindKind(combo, WindowKind::ComboBox);
    if (data == nullptr || text == nullptr) return -1;  // CB_ERR
    // Entries are kept in the encoding of their dialog; the readers convert from there. The result
    // is the index of the new last entry.
    data->items.push_back(data->utf8 ? cp1251::ToUtf8(text) : std::string(text));
    return int(data->items.size()) - 1;
}

// Returns the first entry that begins with the text, without regard to case, so "ab" finds "ABC".
// Entries stored as UTF-8 are converted back first, because the comparison works byte by byte on
// Windows-1251.
int HeadlessWindowSystem::ComboFindString(ws::Window combo, const char* text) {
    const WindowData* data = FindKind(combo, WindowKind::ComboBox);
    if (data == nullptr || text == nullptr) return -1;
    for (std::size_t i = 0; i < data->items.size(); ++i)
        if (StartsWithFolded(data->utf8 ? cp1251::FromUtf8(data->items[i]) : data->items[i], text)) return int(i);
    return -1;
}

void HeadlessWindowSystem::ComboSetCurSel(ws::Window combo, int index) {
    WindowData* data = FindKind(combo, WindowKind::ComboBox);
    if (data == nullptr) return;
    // -1 clears the selection; an index past the list is refused and changes nothing.
    if (index == -1) data->selected = -1;
    else if (index >= 0 && index < int(data->items.size())) data->selected = index;
    else return;
    // The edit field shows the chosen entry and is emptied when the selection is cleared.
    if (data->comboEdit) data->text = index >= 0 ? data->items[std::size_t(index)] : std::string();
}

// ---- Progress bar ----------------------------------------------------------

void HeadlessWindowSystem::ProgressSetRange(ws::Window progress, int minimum, int maximum) {
    WindowData* data = FindKind(progress, WindowKind::Progress);
    if (data == nullptr) return;
    // PBM_SETRANGE carries both limits as 16-bit unsigned words.
    data->rangeMin = std::uint16_t(minimum);
    data->rangeMax = std::uint16_t(maximum);
    // Setting the same position again brings it into the new range.
    ProgressSetPos(progress, data->position);
}

void HeadlessWindowSystem::ProgressSetPos(ws::Window progress, int position) {
    WindowData* data = FindKind(progress, WindowKind::Progress);
    if (data == nullptr) return;
    // Two separate tests also give a defined result when the minimum lies above the maximum, where
    // std::clamp would not; the maximum then wins.
    if (position < data->rangeMin) position = data->rangeMin;
    if (position > data->rangeMax) position = data->rangeMax;
    data->position = position;
}

// ---- Status window ---------------------------------------------------------

ws::Window HeadlessWindowSystem::CreateStatusWindow(unsigned style, const char* text,
                                                    ws::Window parent, int id) {
    const WindowData* parentData = Find(parent);
    if (parentData == nullptr) return ws::Window::None;
    WindowData data;
    data.kind = WindowKind::Status;
    data.id = id;
    data.style = style;
    data.parent = parent;
    data.rect = {0, std::max(0, parentData->clientHeight - kStatusHeight), parentData->clientWidth,
                 parentData->clientHeight};
    const int frame = FrameWidth(style, 0);
    data.clientWidth = std::max(0, data.rect.right - data.rect.left - 2 * frame);
    data.clientHeight = std::max(0, data.rect.bottom - data.rect.top - 2 * frame);
    // The edge -1 means that the part reaches to the right border. The lists of edges, texts and
    // styles always have the same length, which StatusSetText relies on when it checks just one of
    // them.
    data.partEdges = {-1};
    data.partTexts = {text != nullptr ? text : ""};
    data.partStyles = {0};
    const ws::Window handle = AddWindow(std::move(data));
    if (statusWindow == ws::Window::None) statusWindow = handle;
    return handle;
}

bool HeadlessWindowSystem::StatusSetParts(ws::Window status, int count, const int* rightEdges) {
    WindowData* data = FindKind(status, WindowKind::Status);
    constexpr int kMaxParts = 256;
    if (data == nullptr || rightEdges == nullptr || count <= 0 || count > kMaxParts) return false;
    data->partEdges.assign(rightEdges, rightEdges + count);
    // Resizing keeps the texts of the parts that remain. Added parts start empty and with style 0.
    data->partTexts.resize(std::size_t(count));
    data->partStyles.resize(std::size_t(count), 0);
    return true;
}

std::intptr_t HeadlessWindowSystem::StatusSetText(ws::Window status, unsigned partAndStyle,
                                                  const char* text) {
    WindowData* data = FindKind(status, WindowKind::Status);
    if (data == nullptr) return 0;
    // The low byte is the part and the next byte the drawing style: 0x0102 sets part 2 with style
    // 0x0100. A part that does not exist gives 0 and changes nothing.
    const std::size_t part = partAndStyle & 0xFF;
    if (part >= data->partTexts.size()) return 0;
    data->partTexts[part] = text != nullptr ? text : "";
    data->partStyles[part] = partAndStyle & 0xFF00;
    return 1;
}

// ---- Timers ----------------------------------------------------------------

std::uint64_t HeadlessWindowSystem::SteadyNow() const {
    // Milliseconds since construction or the last Reset. The steady clock is used because changes
    // to the system time must not move timers.
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
}

std::uint64_t HeadlessWindowSystem::Now() const {
    return options.realTime ? SteadyNow() : virtualNow;
}

// Setting a timer that already exists gives it the new period and starts its wait again from now.
// It keeps its place among timers due at the same moment, because the order number stays the same.
bool HeadlessWindowSystem::SetTimer(ws::Window window, ws::TimerId id, unsigned periodMs) {
    if (Find(window) == nullptr) return false;
    const unsigned period = std::clamp(periodMs, kUserTimerMinimum, kUserTimerMaximum);
    for (Timer& timer : timers) {
        if (timer.window == window && timer.id == id) {
            timer.period = period;
            timer.due = Now() + period;
            return true;
        }
    }
    // The order number grows with each new timer and settles ties in NextTimer.
    timers.push_back({window, id, period, Now() + period, nextTimerOrder++});
    return true;
}

bool HeadlessWindowSystem::KillTimer(ws::Window window, ws::TimerId id) {
    const auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& timer) {
        return timer.window == window && timer.id == id;
    });
    if (it == timers.end()) return false;
    timers.erase(it);
    return true;
}

// Finds the earliest timer due no later than the limit; among equal times the one created first
// wins. The result is a copy, so it stays usable while a handler adds or removes timers.
std::optional<HeadlessWindowSystem::Timer> HeadlessWindowSystem::NextTimer(
    std::uint64_t limit) const {
    const Timer* best = nullptr;
    for (const Timer& timer : timers)
        if (timer.due <= limit &&
            (best == nullptr || timer.due < best->due ||
             (timer.due == best->due && timer.order < best->order)))
            best = &timer;
    if (best == nullptr) return std::nullopt;
    return *best;
}

void HeadlessWindowSystem::DeliverTimer(const Timer& timer) {
    // Reschedule before the handler runs: it may kill or restart the timer.
    for (Timer& entry : timers) {
        // The timer is looked up again by window and id, since the argument is the caller's copy.
        // If it is no longer there, nothing is rescheduled.
        if (entry.window != timer.window || entry.id != timer.id) continue;
        // The next time is counted from the planned one, not from now, so delays do not add up. In
        // real time a timer of 100 ms that was due at 100 but is handled at 350 is moved on to 400
        // and fires once.
        entry.due += entry.period;
        if (options.realTime) {
            // Like the platform, a late timer fires once, not once per missed period.
            const std::uint64_t now = SteadyNow();
            while (entry.due <= now) entry.due += entry.period;
        }
        break;
    }
    // The dialog's ticks, and a modeless dialog's through its procedure.
    if (timer.window == dialogWindow) Send(ws::msg::Timer, timer.id, 0);
    else SendTo(timer.window, ws::msg::Timer, timer.id, 0);
}

// Moves the virtual clock and delivers the ticks on the way, each with the clock at its own due
// time. With a timer of 100 ms just started, advancing by 250 delivers two ticks, at 100 and 200,
// and leaves the clock at 250. With the real clock it does nothing.
int HeadlessWindowSystem::AdvanceTime(std::uint64_t ms) {
    if (options.realTime) return 0;
    constexpr std::uint64_t kEndOfTime = std::numeric_limits<std::uint64_t>::max();
    // The comparison is written as a subtraction so that it cannot overflow; a huge step ends at
    // the largest time.
    const std::uint64_t target = ms > kEndOfTime - virtualNow ? kEndOfTime : virtualNow + ms;
    int delivered = 0;
    while (!ended) {
        const std::optional<Timer> next = NextTimer(target);
        if (!next) break;
        virtualNow = std::max(virtualNow, next->due);
        DeliverTimer(*next);
        ++delivered;
    }
    // If a tick ended the process, the clock stays at the moment of that tick.
    if (!ended) virtualNow = target;
    return delivered;
}

std::vector<std::pair<ws::Window, ws::TimerId>> HeadlessWindowSystem::RunningTimers() const {
    std::vector<std::pair<ws::Window, ws::TimerId>> result;
    for (const Timer& timer : timers) result.emplace_back(timer.window, timer.id);
    return result;
}

// May be called from another thread; the task itself runs on the thread that calls RunTasks.
void HeadlessWindowSystem::PostTask(std::function<void()> task) {
    {
        std::lock_guard lock(taskMutex);
        tasks.push_back(std::move(task));
    }
    // Notified after the lock is released, so the woken loop does not run straight into a held
    // mutex. Only the real-time loop waits on this signal.
    taskSignal.notify_one();
}

int HeadlessWindowSystem::RunTasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(taskMutex);
        // The queue is taken as a whole and the lock released before anything runs, so a task may
        // itself call PostTask. What it posts belongs to the next batch, which keeps this call
        // finite.
        batch.swap(tasks);
    }
    for (auto& task : batch)
        if (task) task();
    // Empty functions are skipped but still counted.
    return int(batch.size());
}

// One step for callers that run no loop: the posted tasks and a pending paint, but no timers,
// which AdvanceTime delivers. The result is the number of things handled.
int HeadlessWindowSystem::Pump() {
    int handled = RunTasks();
    if (paintPending && CanDeliver()) {
        Paint();
        ++handled;
    }
    return handled;
}

// ---- Settings file and clock -------------------------------------------------

void HeadlessWindowSystem::SetProfileFile(const std::string& file, std::string contents) {
    // The key is compared as exact text, so it has to be the same path string that the program
    // later passes to GetProfileString.
    profileFiles[file] = std::move(contents);
}

int HeadlessWindowSystem::GetProfileString(const char* section, const char* key,
                                           const char* defaultValue, char* buffer, int size,
                                           const char* file) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    // Listing the sections or keys (a null section or key) is not served.
    if (section == nullptr || key == nullptr) return 0;
    std::optional<std::string> value;
    // Without a file the default is returned, as it is when the file cannot be read.
    if (file != nullptr) {
        std::string contents;
        bool found = false;
        // Contents set through SetProfileFile take precedence over a file on disk. For the disk
        // the backslashes are turned into slashes, so that a Windows path also works on other
        // platforms.
        if (const auto it = profileFiles.find(file); it != profileFiles.end()) {
            contents = it->second;
            found = true;
        } else {
            std::string path = file;
            std::replace(path.begin(), path.end(), '\\', '/');
            if (auto read = ReadSettingsFile(path)) {
                contents = std::move(*read);
                found = true;
            }
        }
        if (found) value = FindIniValue(contents, section, key);
    }
    // The default counts only when no value was found; a value that is found but empty is returned
    // as empty. Trailing blanks are removed from the default alone.
    return CopyText(value ? *value : StripTrailingBlanks(defaultValue), buffer, size);
}

void HeadlessWindowSystem::SetLocalTime(const ws::LocalTime& time) {
    baseTime = time;
    // Remembers the virtual moment at which the time was set. VirtualMoment adds what has passed
    // since then.
    baseTimeAt = virtualNow;
}

ws::LocalTime HeadlessWindowSystem::GetLocalTime() {
    using namespace std::chrono;
    if (options.realTime) {
        const auto now = system_clock::now();
        const std::time_t seconds = system_clock::to_time_t(now);
        std::tm parts{};
#ifdef _WIN32
        // The two platforms take the arguments in opposite order.
        localtime_s(&parts, &seconds);
#else
        localtime_r(&seconds, &parts);
#endif
        // Taken from the same reading as the seconds, so the two parts belong to one moment.
        const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
        // The C structure counts years from 1900 and months from 0, hence the corrections.
        return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                parts.tm_min,         parts.tm_sec,     int(ms)};
    }
    const auto moment = VirtualMoment();
    // Splitting off whole days first leaves the time of day. With 12:00:00.000 set and 90061 ms
    // passed, the result is 12:01:30.061, and passing midnight moves the date on.
    const sys_days newDay = floor<days>(moment);
    const year_month_day date{newDay};
    const hh_mm_ss clock{floor<milliseconds>(moment - newDay)};
    return {int(date.year()),          int(unsigned(date.month())), int(unsigned(date.day())),
            int(clock.hours().count()), int(clock.minutes().count()), int(clock.seconds().count()),
            int(clock.subseconds().count())};
}

std::int64_t HeadlessWindowSystem::GetUnixTime() {
    using namespace std::chrono;
    if (options.realTime) return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    // The virtual time is a local time. It is first read as if it were UTC, and then the zone's
    // offset is subtracted: 12:00 with an offset of 10800 seconds is 09:00 UTC. Without a zone the
    // two are the same.
    const std::int64_t localAsUtc = floor<seconds>(VirtualMoment()).time_since_epoch().count();
    return timeZone ? localAsUtc - timeZone(localAsUtc) : localAsUtc;
}

std::int32_t HeadlessWindowSystem::UtcOffsetAt(std::int64_t unixSeconds) {
    if (!options.realTime) return timeZone ? timeZone(unixSeconds) : 0;
    return SystemUtcOffset(unixSeconds);
}

int HeadlessWindowSystem::VerticalScrollBarWidth() { return 17; }  // the classic theme's

// The set time, moved on by the virtual clock since it was set, read as UTC.
std::chrono::sys_time<std::chrono::milliseconds> HeadlessWindowSystem::VirtualMoment() const {
    using namespace std::chrono;
    // The calendar arithmetic takes the stored date as it is, so SetLocalTime has to be given a
    // date that exists.
    const sys_days day = year_month_day{year{baseTime.year}, month{unsigned(baseTime.month)},
                                        std::chrono::day{unsigned(baseTime.day)}};
    // The difference is unsigned but cannot become negative, as the virtual clock only moves
    // forward and Reset sets both values to zero.
    return day + hours{baseTime.hour} + minutes{baseTime.minute} + seconds{baseTime.second} +
           milliseconds{baseTime.milliseconds} + milliseconds{virtualNow - baseTimeAt};
}

// ---- Drawing ---------------------------------------------------------------

ws::Rect HeadlessWindowSystem::GetClientRect(ws::Window window) {
    const WindowData* data = Find(window);
    if (data == nullptr) return {};
    return {0, 0, data->clientWidth, data->clientHeight};
}

// Each call makes a new context, which has to be given back with ReleaseDc. The drawing itself
// stays in the window's surface after that.
ws::Dc HeadlessWindowSystem::GetDc(ws::Window window) {
    if (Find(window) == nullptr) return ws::Dc::None;
    DcData dc;
    dc.window = window;
    return AddDc(dc);
}

void HeadlessWindowSystem::ReleaseDc(ws::Window window, ws::Dc dc) {
    const auto it = dcs.find(std::uintptr_t(dc));
    // Contexts from BeginPaint and memory contexts are left alone, as they end with EndPaint and
    // DeleteDc.
    if (it == dcs.end() || it->second.paint || it->second.window == ws::Window::None ||
        it->second.window != window)
        return;
    dcs.erase(it);
}

ws::Dc HeadlessWindowSystem::CreateCompatibleDc(ws::Dc dc) {
    if (dc != ws::Dc::None && dcs.count(std::uintptr_t(dc)) == 0) return ws::Dc::None;
    DcData memory;
    // A memory context starts with the stock bitmap of 1 x 1 pixel, so it has something to draw on
    // before the program selects its own.
    memory.bitmap = stockBitmap;
    return AddDc(memory);
}

void HeadlessWindowSystem::DeleteDc(ws::Dc dc) {
    const auto it = dcs.find(std::uintptr_t(dc));
    if (it == dcs.end() || it->second.window != ws::Window::None) return;  // not a memory DC
    // The bitmap outlives the context and is marked free, so it can be selected into another one
    // or deleted.
    if (GdiData* bitmap = FindObject(it->second.bitmap); bitmap != nullptr && !bitmap->stock)
        bitmap->selectedInto = ws::Dc::None;
    dcs.erase(it);
}

ws::GdiObject HeadlessWindowSystem::CreateCompatibleBitmap(ws::Dc dc, int width, int height) {
    if (dc != ws::Dc::None && dcs.count(std::uintptr_t(dc)) == 0) return ws::GdiObject::None;
    // Sizes are checked before any pixels are allocated.
    if (!SizeAcceptable(width, height)) return ws::GdiObject::None;
    GdiData bitmap;
    bitmap.kind = ObjectKind::Bitmap;
    bitmap.surface = NewSurface(width, height, 0);
    return AddObject(std::move(bitmap));
}

ws::GdiObject HeadlessWindowSystem::LoadBitmapResource(ws::Instance instance, int id) {
    if (instance != Instance() || id != resource_ids::GlyphBitmap || options.glyphBitmapPath.empty())
        return ws::GdiObject::None;
    // The file is read on the first request and kept. A failed read is not remembered, so the next
    // request tries again.
    if (!glyphs) {
        BmpResult loaded = LoadBmpFile(options.glyphBitmapPath);
        if (loaded.error != BmpError::None) return ws::GdiObject::None;
        glyphs = std::move(loaded.surface);
    }
    GdiData bitmap;
    bitmap.kind = ObjectKind::Bitmap;
    // Each caller gets its own copy, so drawing on the bitmap does not change the loaded original.
    // Without drawing only the size is passed on, though the file is still read to learn it.
    bitmap.surface = options.drawPixels ? *glyphs : NewSurface(glyphs->width, glyphs->height, 0);
    return AddObject(std::move(bitmap));
}

bool HeadlessWindowSystem::GetBitmapInfo(ws::GdiObject object, ws::BitmapInfo& info) {
    const GdiData* bitmap = FindObject(object);
    if (bitmap == nullptr || bitmap->kind != ObjectKind::Bitmap) return false;
    if (bitmap->stock) {
        info = {1, 1, 2, 1, 1};  // the stock 1 x 1 monochrome bitmap
        return true;
    }
    // Four bytes per pixel: a bitmap 100 wide has rows of 400 bytes.
    info = {bitmap->surface.width, bitmap->surface.height, bitmap->surface.width * 4, 1, 32};
    return true;
}

ws::GdiObject HeadlessWindowSystem::CreateSolidBrush(ws::Colour colour) {
    GdiData brush;
    brush.kind = ObjectKind::Brush;
    brush.colour = colour & 0x00FFFFFF;
    return AddObject(brush);
}

ws::GdiObject HeadlessWindowSystem::GetNullPen() { return stockNullPen; }

// Puts an object into the context's slot for its kind and returns the one that was there, which
// the caller needs to restore it later. None means that nothing has changed.
ws::GdiObject HeadlessWindowSystem::SelectObject(ws::Dc dc, ws::GdiObject object) {
    const auto it = dcs.find(std::uintptr_t(dc));
    GdiData* data = FindObject(object);
    if (it == dcs.end() || data == nullptr) return ws::GdiObject::None;
    DcData& context = it->second;
    ws::GdiObject previous = ws::GdiObject::None;
    switch (data->kind) {
    case ObjectKind::Bitmap:
        // A bitmap goes into one memory DC at a time, never into a window DC.
        if (context.window != ws::Window::None) return ws::GdiObject::None;
        if (!data->stock && data->selectedInto != ws::Dc::None && data->selectedInto != dc)
            return ws::GdiObject::None;
        previous = context.bitmap;
        // The old bitmap is released before the new one is marked. Selecting the same bitmap again
        // therefore still ends with its mark set.
        if (GdiData* old = FindObject(previous); old != nullptr && !old->stock)
            old->selectedInto = ws::Dc::None;
        if (!data->stock) data->selectedInto = dc;
        context.bitmap = object;
        return previous;
    case ObjectKind::Brush:
        previous = context.brush;
        context.brush = object;
        return previous;
    case ObjectKind::Pen:
        previous = context.pen;
        context.pen = object;
        return previous;
    case ObjectKind::Font:
        return ws::GdiObject::None;  // fonts are not selected here
    }
    return ws::GdiObject::None;
}

// Returns false and keeps the object while any context still holds it, so a program has to select
// the previous object back before deleting its own.
bool HeadlessWindowSystem::DeleteObject(ws::GdiObject object) {
    const auto it = objects.find(std::uintptr_t(object));
    if (it == objects.end()) return false;
    if (it->second.stock) return true;  // stock objects are never deleted
    // An object still selected into a DC is not deleted.
    for (const auto& [handle, dc] : dcs)
        if (dc.bitmap == object || dc.brush == object || dc.pen == object) return false;
    objects.erase(it);
    return true;
}

// Counts what the program has created and not yet deleted. The number should return to its earlier
// value once a drawing is finished.
int HeadlessWindowSystem::LiveGdiObjects() const {
    return int(std::count_if(objects.begin(), objects.end(),
                             [](const auto& entry) { return !entry.second.stock; }));
}

void HeadlessWindowSystem::SetRop2(ws::Dc dc, int mode) {
    const auto it = dcs.find(std::uintptr_t(dc));
    // Only the 16 defined modes are accepted; other values leave the current one in place.
    if (it != dcs.end() && mode >= 1 && mode <= 16) it->second.rop2 = mode;
}

bool HeadlessWindowSystem::DrawRectangle(ws::Dc dc, int left, int top, int right, int bottom) {
    Surface* surface = DcSurface(dc);
    if (surface == nullptr) return false;
    const DcData& context = dcs.at(std::uintptr_t(dc));
    const GdiData* pen = FindObject(context.pen);
    const GdiData* brush = FindObject(context.brush);
    RectanglePen outline;
    // A missing pen draws no outline, just like the null pen.
    outline.null = pen == nullptr || pen->nullPen;
    outline.colour = pen != nullptr ? pen->colour : 0;
    // Returns only after the context has been checked, so a bad handle fails in the same way
    // whether pixels are drawn or not.
    if (!options.drawPixels) return true;
    // The namespace has to be written out, since inside the class the name means this method and
    // not the free drawing function.
    headless::DrawRectangle(*surface, left, top, right, bottom, outline,
                            brush != nullptr ? brush->colour : 0xFFFFFF, context.rop2);
    return true;
}

bool HeadlessWindowSystem::BitBlt(ws::Dc destination, int x, int y, int width, int height,
                                  ws::Dc source, int sourceX, int sourceY, ws::RasterOp op) {
    Surface* target = DcSurface(destination);
    const Surface* from = DcSurface(source);
    if (target == nullptr || from == nullptr) return false;
    // Without pixels the result still tells whether the raster operation is one that is supported.
    if (!options.drawPixels) return BlitSupports(op);
    return Blit(*target, x, y, width, height, *from, sourceX, sourceY, op);
}

bool HeadlessWindowSystem::GetTextExtent(ws::Dc dc, const char* text, int length,
                                         ws::Size& size) {
    if (dcs.count(std::uintptr_t(dc)) == 0 || length < 0 || (text == nullptr && length > 0))
        return false;
    // All characters are equally wide, so 5 bytes measure 30 by 13. The length counts bytes, which
    // in Windows-1251 are characters.
    size = {kCharWidth * length, kCharHeight};
    return true;
}

// Opens a paint context and leaves a record in the caller's session, from which EndPaint later
// finds it. On an unknown window the session holds no context.
ws::Dc HeadlessWindowSystem::BeginPaint(ws::Window window, ws::PaintSession& session) {
    session.dc = ws::Dc::None;
    if (Find(window) == nullptr) return ws::Dc::None;
    DcData dc;
    dc.window = window;
    dc.paint = true;
    session.dc = AddDc(dc);
    const PaintRecord record{kPaintMagic, std::uintptr_t(window), std::uintptr_t(session.dc)};
    std::memcpy(session.storage.data(), &record, sizeof record);
    if (window == dialogWindow) paintPending = false;  // painting validates the window
    return session.dc;
}

void HeadlessWindowSystem::EndPaint(ws::Window window, ws::PaintSession& session) {
    PaintRecord record{};
    std::memcpy(&record, session.storage.data(), sizeof record);
    // A session that was never begun, or that belongs to another window, is ignored.
    if (record.magic != kPaintMagic || record.window != std::uintptr_t(window)) return;
    const auto it = dcs.find(record.dc);
    if (it == dcs.end() || !it->second.paint || it->second.window != window) return;
    dcs.erase(it);
    record.magic = 0;  // a second EndPaint of the session does nothing
    std::memcpy(session.storage.data(), &record, sizeof record);
}

bool HeadlessWindowSystem::DrawIcon(ws::Dc dc, int x, int y, ws::Icon icon) {
    const int iconId = IconIdOf(icon);
    Surface* surface = DcSurface(dc);
    if (iconId == 0 || surface == nullptr) return false;
    if (options.drawPixels) PaintIcon(*surface, x, y, iconId);
    const ws::Window window = dcs.at(std::uintptr_t(dc)).window;
    // The icon is remembered even when no pixels are drawn, so LastIconDrawn works in both modes.
    // A memory context has no window to remember it in.
    if (WindowData* data = Find(window)) data->lastIcon = iconId;
    return true;
}

ws::GdiObject HeadlessWindowSystem::CreatePen(ws::Colour colour) {
    GdiData pen;
    pen.kind = ObjectKind::Pen;
    pen.colour = colour & 0x00FFFFFF;
    return AddObject(pen);
}

bool HeadlessWindowSystem::DrawLine(ws::Dc dc, int x0, int y0, int x1, int y1) {
    Surface* surface = DcSurface(dc);
    if (surface == nullptr) return false;
    const DcData& context = dcs.at(std::uintptr_t(dc));
    const GdiData* pen = FindObject(context.pen);
    // Drawing with the null pen succeeds without a mark, as it does with pixels switched off.
    if (pen == nullptr || pen->nullPen || !options.drawPixels) return true;
    headless::DrawLine(*surface, x0, y0, x1, y1, pen->colour, context.rop2);
    return true;
}

bool HeadlessWindowSystem::DrawTextUtf8(ws::Dc dc, int x, int y, ws::TextAlign align, const char* textUtf8,
                                        ws::Colour colour) {
    Surface* surface = DcSurface(dc);
    if (surface == nullptr || textUtf8 == nullptr) return false;
    const int count = CodePointCount(textUtf8);
    // A negative count stands for a text that cannot be decoded; it is refused before anything is
    // drawn.
    if (count < 0) return false;
    const long long width = (long long)count * kTextCellWidth;
    // x is the right end, the middle or the left end of the text. Ten characters centred on x
    // start five cells to its left. The sum is made in 64 bits, because a long text could leave
    // the range of int.
    const long long left = align == ws::TextAlign::Right    ? x - width
                           : align == ws::TextAlign::Centre ? x - width / 2
                                                            : x;
    // A start that does not fit an int cannot be passed on, so nothing is drawn, yet the call
    // counts as done.
    if (options.drawPixels && left >= INT_MIN && left <= INT_MAX)
        DrawText(*surface, int(left), y, textUtf8, colour & 0x00FFFFFF);
    return true;
}

ws::Size HeadlessWindowSystem::TextExtentUtf8(ws::Dc dc, const char* textUtf8) {
    if (dcs.count(std::uintptr_t(dc)) == 0 || textUtf8 == nullptr) return {};
    const int count = CodePointCount(textUtf8);
    // The division tests beforehand that the width below fits an int.
    if (count < 0 || count > INT_MAX / kTextCellWidth) return {};
    return {count * kTextCellWidth, kTextCellHeight};
}

// Has the parent redraw an owner-drawn static at once, inside this call, rather than marking it
// for a later paint. Other kinds of window are left alone, as are calls after the process has
// ended.
void HeadlessWindowSystem::InvalidateWindow(ws::Window window) {
    const WindowData* data = FindKind(window, WindowKind::Static);
    if (data == nullptr || (data->style & kStaticTypeMask) != kStaticOwnerDraw || !HasProcedure(data->parent) ||
        ended)
        return;
    // Copied before the handler runs, so the message does not depend on the window record.
    const ws::Window parent = data->parent;
    const int id = data->id;
    ws::DrawControlRequest request;
    request.rect = {0, 0, data->clientWidth, data->clientHeight};
    DcData context;
    context.window = window;
    context.pen = stockBlackPen;
    context.brush = stockWhiteBrush;
    request.dc = AddDc(context);
    // The request lives on this method's stack and its address is passed in the message. The
    // handler may use it only until it returns.
    SendTo(parent, ws::msg::DrawControl, ws::WParam(id), ws::LParam(reinterpret_cast<std::intptr_t>(&request)));
    // The context exists just for this one message; the handler must not keep it.
    dcs.erase(std::uintptr_t(request.dc));
}

// ---- Driving as a user -------------------------------------------------------

bool HeadlessWindowSystem::DriveableControl(int controlId, WindowKind kind, WindowData*& data,
                                            ws::Window& handle) {
    handle = Control(controlId);
    data = FindKind(handle, kind);
    return data != nullptr && CanDeliver() && (data->style & ws::StyleVisible) != 0 &&
           (data->style & kStyleDisabled) == 0;
}

// Changes the check state first and then sends the command, so a handler that reads the button
// sees the new state. A click on a hidden, disabled or missing button changes nothing and returns
// false.
bool HeadlessWindowSystem::Click(int controlId) {
    WindowData* data = nullptr;
    ws::Window handle = ws::Window::None;
    if (!DriveableControl(controlId, WindowKind::Button, data, handle)) return false;
    switch (data->style & kButtonTypeMask) {
    case GroupBox:
        return false;  // a group box takes no clicks
    case AutoCheckBox:
    case AutoThreeState:
        data->checked = !data->checked;
        break;
    case AutoRadioButton: {
        // Check this button and clear the other automatic radio buttons of its
        // group: the siblings from the last WS_GROUP control at or before it
        // up to the next WS_GROUP control.
        const std::size_t self = (std::uintptr_t(handle) - kWindowBase) / kWindowStep;
        std::size_t first = self;
        // With siblings A (group start), B, C and D (group start), a click on C walks back to A
        // and stops there. The loop below then clears A and B, sets C and ends at D. The parent
        // test keeps the walk inside the dialog.
        while (first > 0 && windows[first - 1].parent == data->parent &&
               (windows[first].style & kStyleGroup) == 0)
            --first;
        for (std::size_t i = first; i < windows.size() && windows[i].parent == data->parent; ++i) {
            if (i > first && (windows[i].style & kStyleGroup) != 0) break;
            // Other kinds of control may stand between the radio buttons of a group; they are
            // passed over.
            if (windows[i].kind == WindowKind::Button &&
                (windows[i].style & kButtonTypeMask) == AutoRadioButton)
                windows[i].checked = (i == self);
        }
        break;
    }
    default:
        break;  // push buttons and the non-automatic kinds only notify
    }
    Send(ws::msg::Command, MakeWParam(unsigned(controlId), ws::ButtonClicked),
         ws::LParam(handle));
    return true;
}

bool HeadlessWindowSystem::UpDownClick(int controlId, bool up) {
    WindowData* data = nullptr;
    ws::Window handle = ws::Window::None;
    if (!DriveableControl(controlId, WindowKind::UpDown, data, handle)) return false;
    // The up arrow moves towards the range's maximum, which may be the smaller number.
    const int delta = (up ? 1 : -1) * (data->rangeMax < data->rangeMin ? -1 : 1);

    // The position is still the old one here, with the intended change beside it, so the handler
    // can judge the step before it is made.
    UpDownNotification notification{std::uintptr_t(handle), std::uintptr_t(controlId),
                                    UpDownDeltaPos, data->position, delta};
    // A nonzero answer refuses the step. The handler may also change the delta in the record, and
    // the code below uses the value it finds there.
    const bool refused = Send(msg::Notify, ws::WParam(controlId),
                              ws::LParam(reinterpret_cast<std::intptr_t>(&notification))) != 0;
    // Looked up again because the handler ran program code in between and may have removed the
    // control.
    data = FindKind(handle, WindowKind::UpDown);
    if (data == nullptr) return false;
    if (!refused) {
        const int low = std::min(data->rangeMin, data->rangeMax);
        const int high = std::max(data->rangeMin, data->rangeMax);
        const int wanted = data->position + notification.delta;
        // At 100 in a range from 0 to 100 a step up wants 101: with the wrap style the position
        // becomes 0, without it stays 100.
        if (wanted < low) data->position = (data->style & kUpDownWrap) != 0 ? high : low;
        else if (wanted > high) data->position = (data->style & kUpDownWrap) != 0 ? low : high;
        else data->position = wanted;
    }
    // The scroll notifications follow in any case, as the control sends them.
    const unsigned message =
        (data->style & kUpDownHorizontal) != 0 ? ws::msg::HScroll : ws::msg::VScroll;
    const auto position = unsigned(data->position);
    // The position travels in the upper 16 bits of the parameter, so a negative one arrives as its
    // 16-bit pattern.
    Send(message, MakeWParam(ScrollThumbPosition, position), ws::LParam(handle));
    Send(message, MakeWParam(ScrollEnd, position), ws::LParam(handle));
    return true;
}

bool HeadlessWindowSystem::SelectListEntry(int controlId, int index) {
    WindowData* data = nullptr;
    ws::Window handle = ws::Window::None;
    if (!DriveableControl(controlId, WindowKind::ComboBox, data, handle)) return false;
    if (index < 0 || index >= int(data->items.size())) return false;
    data->selected = index;
    // The selection is stored before the message, so the handler can read the new entry.
    Send(ws::msg::Command, MakeWParam(unsigned(controlId), ws::ComboSelChange), ws::LParam(handle));
    return true;
}

bool HeadlessWindowSystem::SelectListEntry(int controlId, const std::string& utf8Text) {
    const WindowData* data = FindControl(controlId);
    if (data == nullptr || data->kind != WindowKind::ComboBox) return false;
    // The main dialog keeps its entries in Windows-1251, so the wanted text is converted before
    // the comparison. It has to match an entry completely, unlike in ComboFindString.
    const std::string wanted = cp1251::FromUtf8(utf8Text);
    const auto it = std::find(data->items.begin(), data->items.end(), wanted);
    if (it == data->items.end()) return false;
    return SelectListEntry(controlId, int(it - data->items.begin()));
}

bool HeadlessWindowSystem::Close() {
    if (!CanDeliver()) return false;
    // Unhandled, WM_CLOSE becomes IDCANCEL in the default dialog processing.
    if (Send(ws::msg::Close, 0, 0) == 0 && CanDeliver())
        Send(ws::msg::Command, MakeWParam(IdCancel, ws::ButtonClicked),
             ws::LParam(Control(IdCancel)));
    return true;
}

// Paints at once, whether or not a paint is pending, and returns false only when nothing can be
// delivered.
bool HeadlessWindowSystem::Paint() {
    if (!CanDeliver()) return false;
    Send(ws::msg::Paint, 0, 0);
    paintPending = false;  // handled or left to the default painting: either validates
    return true;
}

// Sends the command of the OK button directly, without testing whether such a button exists or is
// enabled; Escape does the same for Cancel.
bool HeadlessWindowSystem::Enter() {
    if (!CanDeliver()) return false;
    Send(ws::msg::Command, MakeWParam(IdOk, ws::ButtonClicked), ws::LParam(Control(IdOk)));
    return true;
}

bool HeadlessWindowSystem::Escape() {
    if (!CanDeliver()) return false;
    Send(ws::msg::Command, MakeWParam(IdCancel, ws::ButtonClicked), ws::LParam(Control(IdCancel)));
    return true;
}

// ---- Reading back ------------------------------------------------------------

std::optional<WindowKind> HeadlessWindowSystem::Kind(ws::Window window) const {
    const WindowData* data = Find(window);
    if (data == nullptr) return std::nullopt;
    return data->kind;
}

// Returns Windows-1251 whatever the window stores. A combo box gives its edit text or its selected
// entry, a status window its first part, and an unknown window an empty text.
std::string HeadlessWindowSystem::Text(ws::Window window) const {
    const WindowData* data = Find(window);
    if (data == nullptr) return {};
    switch (data->kind) {
    case WindowKind::ComboBox: {
        if (data->comboEdit) return cp1251::FromUtf8(data->text);
        const std::string item = data->selected >= 0 ? data->items[std::size_t(data->selected)] : std::string();
        return data->utf8 ? cp1251::FromUtf8(item) : item;
    }
    case WindowKind::Status:
        return data->partTexts.empty() ? std::string() : data->partTexts[0];
    default:
        return data->utf8 ? cp1251::FromUtf8(data->text) : data->text;
    }
}

// Windows that store UTF-8 return their text directly. A detour over Windows-1251 would lose
// characters that this code page does not have. The rest goes through Text and is converted once.
std::string HeadlessWindowSystem::TextUtf8(ws::Window window) const {
    const WindowData* data = Find(window);
    if (data != nullptr && data->kind == WindowKind::ComboBox && data->utf8)
        return data->comboEdit ? data->text
               : data->selected >= 0 ? data->items[std::size_t(data->selected)] : std::string();
    if (data != nullptr && data->utf8 && data->kind != WindowKind::ComboBox &&
        data->kind != WindowKind::Status)
        return data->text;
    return cp1251::ToUtf8(Text(window));
}

bool HeadlessWindowSystem::Checked(int controlId) const {
    const WindowData* data = FindControl(controlId);
    return data != nullptr && data->checked;
}

bool HeadlessWindowSystem::Visible(ws::Window window) const {
    const WindowData* data = Find(window);
    // Looks at the window's own style bit only; a hidden parent makes no difference here.
    return data != nullptr && (data->style & ws::StyleVisible) != 0;
}

unsigned HeadlessWindowSystem::Style(ws::Window window) const {
    const WindowData* data = Find(window);
    return data != nullptr ? data->style : 0;
}

ws::Rect HeadlessWindowSystem::WindowRect(ws::Window window) const {
    const WindowData* data = Find(window);
    return data != nullptr ? data->rect : ws::Rect{};
}

// Reads the range fields that up-down controls and progress bars share, which is why ProgressRange
// can use it as well. An unknown id gives 0 and 0.
std::pair<int, int> HeadlessWindowSystem::UpDownRange(int controlId) const {
    const WindowData* data = FindControl(controlId);
    if (data == nullptr) return {0, 0};
    return {data->rangeMin, data->rangeMax};
}

int HeadlessWindowSystem::UpDownPos(int controlId) const {
    const WindowData* data = FindControl(controlId);
    return data != nullptr ? data->position : 0;
}

std::vector<std::string> HeadlessWindowSystem::ComboItemsUtf8(int controlId) const {
    std::vector<std::string> result;
    if (const WindowData* data = FindControl(controlId))
        for (const std::string& item : data->items) result.push_back(data->utf8 ? item : cp1251::ToUtf8(item));
    return result;
}

std::vector<std::string> HeadlessWindowSystem::ComboItemsUtf8(ws::Window combo) const {
    std::vector<std::string> result;
    if (const WindowData* data = Find(combo); data != nullptr && data->kind == WindowKind::ComboBox)
        for (const std::string& item : data->items) result.push_back(data->utf8 ? item : cp1251::ToUtf8(item));
    return result;
}

const std::vector<std::string>& HeadlessWindowSystem::ComboItems(int controlId) const {
    // A static empty list lets the method return a reference for an unknown id too. The entries
    // come back as stored, without conversion.
    static const std::vector<std::string> none;
    const WindowData* data = FindControl(controlId);
    return data != nullptr ? data->items : none;
}

int HeadlessWindowSystem::ComboSelection(int controlId) const {
    const WindowData* data = FindControl(controlId);
    return data != nullptr ? data->selected : -1;
}

std::pair<int, int> HeadlessWindowSystem::ProgressRange(int controlId) const {
    return UpDownRange(controlId);
}

int HeadlessWindowSystem::ProgressPos(int controlId) const { return UpDownPos(controlId); }

// Reports on the first status window created, with one text for each part. Before there is one the
// list is empty.
std::vector<std::string> HeadlessWindowSystem::StatusTextsUtf8() const {
    std::vector<std::string> result;
    if (const WindowData* data = Find(statusWindow))
        for (const std::string& text : data->partTexts) result.push_back(cp1251::ToUtf8(text));
    return result;
}

std::vector<int> HeadlessWindowSystem::StatusEdges() const {
    const WindowData* data = Find(statusWindow);
    return data != nullptr ? data->partEdges : std::vector<int>{};
}

std::vector<unsigned> HeadlessWindowSystem::StatusStyles() const {
    const WindowData* data = Find(statusWindow);
    return data != nullptr ? data->partStyles : std::vector<unsigned>{};
}

ws::Icon HeadlessWindowSystem::BigIcon(ws::Window window) const {
    const WindowData* data = Find(window);
    return data != nullptr ? data->bigIcon : ws::Icon::None;
}

int HeadlessWindowSystem::LastIconDrawn(ws::Window window) const {
    const WindowData* data = Find(window);
    return data != nullptr ? data->lastIcon : 0;
}

// Reading creates the surface if there is none yet, so a window that was never drawn on shows the
// face colour. The result is empty for an unknown window, a point outside or when drawing is
// switched off.
std::optional<ws::Colour> HeadlessWindowSystem::Pixel(ws::Window window, int x, int y) const {
    const WindowData* data = Find(window);
    if (data == nullptr) return std::nullopt;
    const Surface& surface = SurfaceOf(*data);
    if (!surface.Contains(x, y) || surface.pixels.empty()) return std::nullopt;
    return surface.At(x, y);
}

std::optional<ws::Colour> HeadlessWindowSystem::BitmapPixel(ws::GdiObject bitmap, int x,
                                                            int y) const {
    const auto it = objects.find(std::uintptr_t(bitmap));
    if (it == objects.end() || it->second.kind != ObjectKind::Bitmap ||
        !it->second.surface.Contains(x, y) || it->second.surface.pixels.empty())
        return std::nullopt;
    return it->second.surface.At(x, y);
}

std::string HeadlessWindowSystem::Lamp() const {
    // The middle of the indicator, pixel 16 by 16, lies inside the icon's disc, so its colour
    // tells which lamp icon was painted last. An empty pixel equals neither colour and ends as
    // "none".
    const std::optional<ws::Colour> centre =
        Pixel(Control(ids::Indicator), kIconSize / 2, kIconSize / 2);
    if (centre == kLampOnColour) return "red";
    if (centre == kLampOffColour) return "grey";
    return "none";
}

}  // namespace headless
