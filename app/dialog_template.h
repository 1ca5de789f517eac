// Dialog template 100: the one window of the program.  This table is the
// single source of the layout: the resource generator writes the Windows
// dialog resource from it, and the headless window system builds its
// in-memory controls from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/window_texts.h"

namespace dialog_template {

// One row of the layout table. Rows are filled by position, so a new or moved field shifts every
// value after it. The first row reads as a label at x 50, y 216, 80 units wide and 8 high, with no
// icon.
struct ControlTemplate {
    // An ID that the control map addresses must occur exactly once here, or CheckAgainstTemplate
    // stops the build. 65535 may repeat because the map never looks it up.
    std::uint16_t id;       // 65535 for labels and group boxes
    // Keep the upper-case spelling: Windows ignores case in class names, but
    // RateButtonsCarryTheCaptions compares them exactly.
    const char* className;  // the predefined or common-control class
    // The rate buttons take their texts from texts::, and a static_assert compares them with
    // kRateCaptions. ShowArchiveRecord reads these captions back from the buttons to show an
    // archived rate.
    const char* textUtf8;   // UTF-8 in this file; Windows-1251 at run time
    // Only the row with ID 40108 uses this, with icon 108 and an empty text; the other rows have
    // 0.
    std::uint16_t iconOrdinal;  // nonzero: the text is this icon resource
    // A horizontal unit is a quarter of the dialog font's average character width, a vertical one
    // an eighth of its height. A row 8 units high is thus one line of text, and pixel sizes change
    // with the font.
    std::int16_t x, y, width, height;  // dialog units
    // The upper 16 bits are general window styles, while the lower 16 depend on the class. The
    // same low bits therefore mean different things in a BUTTON row and an EDIT row.
    std::uint32_t style;
    std::uint32_t extendedStyle;
};

// FindTemplate looks the template up by this number. It must fit in 16 bits, since RunModal masks
// the ID with 0xFFFF.
inline constexpr int kTemplateId = 100;
inline constexpr std::uint32_t kDialogStyle = 0x90CA00CC;
inline constexpr std::uint32_t kDialogExtendedStyle = 0;
inline constexpr const char* kCaption = "ZELT-12K";
// Points, not pixels: at 96 dpi, 8 points are 8 * 96 / 72, about 11 pixels. Changing the size or
// the face rescales the whole layout, because dialog units follow the font.
inline constexpr int kFontPoints = 8;
// A logical name that Windows maps to an installed font, so the actual face can differ between
// systems.
inline constexpr const char* kFontFace = "Ms Shell Dlg";
// In dialog units like the controls: 483 / 4 is about 121 average characters across and 350 / 8
// about 44 lines down. Controls must end inside this area; the archive group box, for example,
// ends at x 257 + 207 = 464.
inline constexpr std::int16_t kX = 20, kY = 30, kWidth = 483, kHeight = 350;

// In creation order, which is also the tab order.
inline constexpr std::array<ControlTemplate, 61> kControls = {{
    {65535, "STATIC", "Количество измерений", 0, 50, 216, 80, 8, 0x50000000, 0x1000},  // 1
    {40108, "STATIC", "", 108, 122, 7, 0, 0, 0x50000003, 0x0},  // 2
    {65535, "BUTTON", "Параметры испытания", 0, 8, 118, 215, 161, 0x50000007, 0x1001},  // 3
    {40089, "BUTTON", "Формула:  n( n-1 )", 0, 19, 162, 76, 8, 0x50010003, 0x0},  // 4
    {65535, "STATIC", "Максимальное напряжение", 0, 32, 254, 98, 8, 0x50000000, 0x1000},  // 5
    {65535, "STATIC", "Между измерениями", 0, 58, 235, 72, 8, 0x50000000, 0x1000},  // 6
    {40094, "MSCTLS_UPDOWN32", "", 0, 173, 213, 11, 14, 0x50000020, 0x0},  // 7
    {40091, "EDIT", "", 0, 135, 213, 37, 14, 0x50802881, 0x1001},  // 8
    {40096, "MSCTLS_UPDOWN32", "", 0, 173, 251, 11, 14, 0x50000020, 0x0},  // 9
    {40093, "EDIT", "", 0, 134, 251, 38, 14, 0x50802881, 0x1001},  // 10
    {40090, "BUTTON", "Задержка перед испыт.", 0, 19, 140, 102, 8, 0x50010003, 0x0},  // 11
    {40109, "STATIC", "Напряжение", 0, 5, 29, 154, 34, 0x50400012, 0x200},  // 12
    {40095, "MSCTLS_UPDOWN32", "", 0, 173, 232, 11, 14, 0x50000020, 0x0},  // 13
    {1000, "EDIT", "", 0, 53, 71, 50, 14, 0x50800801, 0x1},  // 14
    {65535, "STATIC", "Время до включения высокого напряжения", 0, 171, 53, 48, 35, 0x50000001, 0x0},  // 15
    {40110, "STATIC", "Сила тока", 0, 5, 64, 154, 34, 0x40400012, 0x200},  // 16
    {65535, "BUTTON", "Скорость", 0, 138, 133, 68, 76, 0x50000007, 0x0},  // 17
    {40106, "BUTTON", texts::kRate0, 0, 146, 144, 52, 8, 0x50010009, 0x0},  // 18
    {40105, "BUTTON", texts::kRate1, 0, 146, 154, 52, 8, 0x50010009, 0x0},  // 19
    {40104, "BUTTON", texts::kRate2, 0, 146, 164, 52, 8, 0x50010009, 0x0},  // 20
    {40103, "BUTTON", texts::kRate3, 0, 146, 174, 52, 8, 0x50010009, 0x0},  // 21
    {40050, "BUTTON", texts::kRate4, 0, 146, 184, 52, 8, 0x50010009, 0x0},  // 22
    {40130, "MSCTLS_TRACKBAR32", "", 0, 19, 319, 188, 16, 0x40010018, 0x0},  // 23
    {40129, "MSCTLS_TRACKBAR32", "", 0, 194, 212, 21, 55, 0x4001001A, 0x0},  // 24
    {40097, "BUTTON", "ПУСК", 0, 58, 289, 42, 27, 0x50010000, 0x1},  // 25
    {40098, "BUTTON", "СТОП", 0, 130, 289, 42, 27, 0x50010000, 0x1},  // 26
    {40092, "EDIT", "", 0, 134, 232, 38, 14, 0x50802881, 0x1001},  // 27
    {40012, "STATIC", "Status", 0, 7, 103, 218, 11, 0x40001001, 0x0},  // 28
    {65535, "STATIC", "Высокое напряжение", 0, 75, 7, 45, 17, 0x5000000C, 0x1000},  // 29
    {40107, "STATIC", "10:00", 0, 171, 37, 48, 12, 0x50000201, 0x20000},  // 30
    {1001, "BUTTON", texts::kRate5, 0, 146, 194, 52, 8, 0x50010009, 0x0},  // 31
    {40058, "STATIC", "Количество измерений", 0, 302, 171, 80, 8, 0x50000000, 0x1000},  // 32
    {65535, "BUTTON", "Параметры испытания в архиве", 0, 269, 150, 183, 161, 0x50000007, 0x1000},  // 33
    {65535, "STATIC", "Задержка перед испыт.", 0, 300, 209, 82, 8, 0x50000000, 0x1000},  // 34
    {65535, "STATIC", "Между измерениями", 0, 310, 190, 72, 8, 0x50000000, 0x1000},  // 35
    {40122, "EDIT", "", 0, 385, 168, 53, 14, 0x50800881, 0x1001},  // 36
    {40124, "EDIT", "", 0, 385, 206, 53, 14, 0x50800881, 0x1001},  // 37
    {40123, "EDIT", "", 0, 385, 187, 53, 14, 0x50800881, 0x1001},  // 38
    {40126, "EDIT", "", 0, 385, 244, 53, 14, 0x50800881, 0x1001},  // 39
    {65535, "STATIC", "Максимальное напряжение", 0, 284, 247, 98, 8, 0x50000000, 0x1000},  // 40
    {65535, "STATIC", "Скорость нарастания", 0, 308, 228, 74, 8, 0x50000000, 0x1000},  // 41
    {40125, "EDIT", "", 0, 385, 225, 53, 14, 0x50800881, 0x1001},  // 42
    {40127, "EDIT", "", 0, 385, 263, 53, 14, 0x50800881, 0x1001},  // 43
    {65535, "STATIC", "Формула ср. кв. ошибки", 0, 298, 266, 84, 8, 0x50000000, 0x1000},  // 44
    {1002, "COMBOBOX", "", 0, 324, 27, 107, 13, 0x50200203, 0x0},  // 45
    {40112, "EDIT", "", 0, 279, 51, 43, 14, 0x50800881, 0x1001},  // 46
    {40077, "STATIC", "Испытание №", 0, 272, 30, 48, 8, 0x50000000, 0x1000},  // 47
    {40113, "EDIT", "", 0, 332, 51, 43, 14, 0x50800881, 0x1001},  // 48
    {40114, "EDIT", "", 0, 385, 51, 43, 14, 0x50800881, 0x1001},  // 49
    {40115, "EDIT", "", 0, 279, 67, 43, 14, 0x50800881, 0x1001},  // 50
    {40116, "EDIT", "", 0, 332, 67, 43, 14, 0x50800881, 0x1001},  // 51
    {40117, "EDIT", "", 0, 385, 67, 43, 14, 0x50800881, 0x1001},  // 52
    {40083, "STATIC", "Среднее значение", 0, 301, 91, 63, 8, 0x50000000, 0x1000},  // 53
    {40119, "EDIT", "", 0, 369, 88, 43, 14, 0x50800881, 0x1001},  // 54
    {40085, "STATIC", "Ср. кв. ошибка", 0, 313, 107, 51, 8, 0x50000000, 0x1000},  // 55
    {40120, "EDIT", "", 0, 369, 104, 43, 14, 0x50800881, 0x1001},  // 56
    {40087, "STATIC", "Коэфф. вариации", 0, 304, 123, 60, 8, 0x50000000, 0x1000},  // 57
    {40121, "EDIT", "", 0, 369, 120, 43, 14, 0x50800881, 0x1001},  // 58
    {40131, "BUTTON", "Просмотр архива", 0, 257, 6, 207, 316, 0x50000007, 0x1},  // 59
    {40128, "MSCTLS_PROGRESS32", "", 0, 272, 292, 178, 14, 0x50800000, 0x0},  // 60
    {1004, "EDIT", "", 0, 53, 37, 50, 14, 0x40800801, 0x1},  // 61
}};

// A whole template: its header and its controls in creation order.  The
// resource generator and the headless window system take every template of
// the program in this form (app/dialog_templates.h).
struct DialogTemplate {
    // Must differ between the templates in kAllTemplates, since FindTemplate returns the first
    // match.
    int id;
    std::uint32_t style;
    std::uint32_t extendedStyle;
    const char* captionUtf8;
    int fontPoints;
    const char* fontFace;
    std::int16_t x, y, width, height;  // dialog units
    // Points at the rows without owning them, so the array must outlive the template; kControls
    // has static storage.
    const ControlTemplate* controls;
    // Has to match the array behind controls, since the pointer carries no length. For kControls
    // it is the declared 61: a removed row without a lowered size would leave a zeroed last entry
    // with a null class name, while an extra row does not compile.
    std::size_t controlCount;
};

// Filled by position, in the order of the fields above. Being an inline constant it is one object
// in the whole program, so kAllTemplates can hold its address.
inline constexpr DialogTemplate kMainDialog{kTemplateId, kDialogStyle, kDialogExtendedStyle,
                                            kCaption,    kFontPoints,  kFontFace,
                                            kX,          kY,           kWidth,
                                            kHeight,     kControls.data(), kControls.size()};

}  // namespace dialog_template
