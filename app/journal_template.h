// Dialog template 101: the journal window, a modeless dialog beside the main
// one.  Like template 100 this table is the single source of the layout: the
// resource generator writes the Windows resource from it and the headless
// window system builds its controls from it.  The list's columns are added
// at run time (journal/journal_view.h names them).
#pragma once

#include <array>

#include "app/dialog_template.h"

namespace journal_template {

using dialog_template::ControlTemplate;

inline constexpr int kTemplateId = 101;
inline constexpr const char* kCaption = "Журнал испытаний";

// Control IDs of the window.
namespace ids {
inline constexpr int Search = 1101;
inline constexpr int List = 1102;
inline constexpr int Sample = 1103;
inline constexpr int Note = 1104;
inline constexpr int Save = 1105;
inline constexpr int Status = 1106;
inline constexpr int Copy = 1107;
inline constexpr int Export = 1108;
inline constexpr int TestReport = 1109;
inline constexpr int Norm = 1110;
inline constexpr int ExportProgress = 1111;
inline constexpr int CancelExport = 1112;
inline constexpr int Operator = 1113;
inline constexpr int Objects = 1114;
inline constexpr int Methods = 1115;
inline constexpr int ObjectChoice = 1116;
inline constexpr int MethodChoice = 1117;
inline constexpr int Temperature = 1118;
inline constexpr int Assign = 1119;
inline constexpr int ApplyMethod = 1120;
inline constexpr int TrendChart = 1121;
inline constexpr int TrendScale = 1122;
inline constexpr int LabStatus = 1123;
inline constexpr int LabWide = 1124;
inline constexpr int Close = 2;  // IDCANCEL: Escape and the caption's close button too
}  // namespace ids

// Popup, caption, system menu, minimise box, visible; a fixed dialog frame.
inline constexpr std::uint32_t kDialogStyle = 0x90CA00CC;

inline constexpr std::array<ControlTemplate, 34> kControls = {{
    {65535, "STATIC", "Поиск (номер, образец или дата):", 0, 7, 9, 118, 8, 0x50000000, 0x0},
    {ids::Search, "EDIT", "", 0, 128, 7, 160, 14, 0x50010080, 0x200},
    // The operator of this run's tests: one the journal knows, or a new name typed.
    {65535, "STATIC", "Оператор:", 0, 300, 9, 38, 8, 0x50000000, 0x0},
    {ids::Operator, "COMBOBOX", "", 0, 340, 7, 104, 90, 0x50210042, 0x0},
    // The list shows every station's tests from the lab database (an auto check box, off at
    // opening; enabled only when a lab database is set).
    {ids::LabWide, "BUTTON", "Вся лаборатория", 0, 450, 8, 90, 12, 0x50010003, 0x0},
    {ids::Objects, "BUTTON", "Объекты…", 0, 544, 6, 63, 14, 0x50010000, 0x0},
    {ids::Methods, "BUTTON", "Методики…", 0, 610, 6, 63, 14, 0x50010000, 0x0},
    // Report view, one selected row, selection kept when unfocused, owner data.
    {ids::List, "SysListView32", "", 0, 7, 26, 666, 190, 0x5001100D, 0x200},
    // The lab's part of the selected test, and the chosen method on the main window's panel.
    {65535, "STATIC", "Объект:", 0, 7, 225, 30, 8, 0x50000000, 0x0},
    {ids::ObjectChoice, "COMBOBOX", "", 0, 38, 223, 120, 120, 0x50210003, 0x0},
    {65535, "STATIC", "Методика:", 0, 164, 225, 36, 8, 0x50000000, 0x0},
    {ids::MethodChoice, "COMBOBOX", "", 0, 201, 223, 120, 120, 0x50210003, 0x0},
    {65535, "STATIC", "Температура, °C:", 0, 327, 225, 60, 8, 0x50000000, 0x0},
    {ids::Temperature, "EDIT", "", 0, 388, 223, 36, 14, 0x50010080, 0x200},
    {ids::Assign, "BUTTON", "Назначить", 0, 430, 223, 60, 14, 0x50010000, 0x0},
    {ids::ApplyMethod, "BUTTON", "Применить методику", 0, 496, 223, 84, 14, 0x50010000, 0x0},
    {65535, "STATIC", "Образец:", 0, 7, 245, 45, 8, 0x50000000, 0x0},
    {ids::Sample, "EDIT", "", 0, 55, 243, 220, 14, 0x50010080, 0x200},
    {65535, "STATIC", "Примечание:", 0, 7, 263, 45, 8, 0x50000000, 0x0},
    {ids::Note, "EDIT", "", 0, 55, 261, 436, 14, 0x50010080, 0x200},
    {ids::Save, "BUTTON", "Сохранить", 0, 496, 261, 63, 14, 0x50010000, 0x0},
    {ids::Status, "STATIC", "", 0, 7, 279, 484, 18, 0x50000000, 0x0},  // two lines
    {ids::Close, "BUTTON", "Закрыть", 0, 496, 279, 63, 14, 0x50010000, 0x0},
    // The ways out: the selected test, the rows the search shows, the protocol with its norm.
    {ids::Copy, "BUTTON", "Копировать испытание", 0, 7, 299, 90, 14, 0x50010000, 0x0},
    {ids::Export, "BUTTON", "Экспорт в CSV…", 0, 101, 299, 75, 14, 0x50010000, 0x0},
    {ids::TestReport, "BUTTON", "Протокол испытания…", 0, 180, 299, 90, 14, 0x50010000, 0x0},
    {65535, "STATIC", "Норма (мин. среднее), кВ:", 0, 280, 302, 90, 8, 0x50000000, 0x0},
    {ids::Norm, "EDIT", "", 0, 372, 299, 40, 14, 0x50010080, 0x200},
    // An export runs beside the window: how far it is, and the way to stop it.
    {ids::ExportProgress, "msctls_progress32", "", 0, 416, 301, 76, 10, 0x50000000, 0x0},
    {ids::CancelExport, "BUTTON", "Отменить", 0, 496, 299, 63, 14, 0x58010000, 0x0},
    // The chosen object's tests over time, drawn by the window (an owner-drawn static).
    {65535, "STATIC", "Тренд объекта: среднее пробивное напряжение его испытаний, норма — линия", 0, 7, 318, 400, 8,
     0x50000000, 0x0},
    {ids::TrendChart, "STATIC", "", 0, 7, 328, 666, 85, 0x5000000D, 0x0},
    {ids::TrendScale, "STATIC", "", 0, 410, 318, 263, 8, 0x50000002, 0x0},  // right-aligned
    // Where the lab database stands: empty when none is set.
    {ids::LabStatus, "STATIC", "", 0, 7, 418, 666, 8, 0x50000000, 0x0},
}};

inline constexpr dialog_template::DialogTemplate kDialog{
    kTemplateId, kDialogStyle, 0, kCaption, dialog_template::kFontPoints, dialog_template::kFontFace,
    20,          20,           680, 430,    kControls.data(),             kControls.size()};

}  // namespace journal_template
