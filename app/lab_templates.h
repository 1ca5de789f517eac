// Dialog templates 102 and 103: the lab's registers of objects and of
// methods, modeless windows opened from the journal window.  Like the
// others these tables are the single source of the layout (the resource
// generator and the headless window system read them).  The lists' columns
// are added at run time (app/lab_register_window.cpp names them).
#pragma once

#include <array>

#include "app/dialog_template.h"

namespace lab_templates {

using dialog_template::ControlTemplate;

inline constexpr int kObjectsTemplateId = 102;
inline constexpr int kMethodsTemplateId = 103;
inline constexpr const char* kObjectsCaption = "Объекты";
inline constexpr const char* kMethodsCaption = "Методики";

// Control IDs; a field both windows have has the same ID in each.
namespace ids {
inline constexpr int List = 1201;
inline constexpr int Name = 1202;
inline constexpr int Kind = 1203;
inline constexpr int Place = 1204;
inline constexpr int Serial = 1205;
inline constexpr int VoltageClass = 1206;
inline constexpr int NormMean = 1207;
inline constexpr int NormCoefficient = 1208;
inline constexpr int Retired = 1209;
inline constexpr int New = 1210;
inline constexpr int Save = 1211;
inline constexpr int Status = 1212;
inline constexpr int Parameters = 1220;
inline constexpr int TakePanel = 1221;
inline constexpr int ValidityCoefficient = 1222;
inline constexpr int ValidityRange = 1223;
inline constexpr int Close = 2;  // IDCANCEL: Escape and the caption's close button too
}  // namespace ids

// Popup, caption, system menu, visible; a fixed dialog frame.
inline constexpr std::uint32_t kDialogStyle = 0x90C800CC;
inline constexpr std::uint32_t kEditStyle = 0x50010080, kLabelStyle = 0x50000000;
inline constexpr std::uint32_t kCheckStyle = 0x50010003;  // BS_AUTOCHECKBOX
inline constexpr std::uint32_t kButtonStyle = 0x50010000;
// Report view, one selected row, selection kept when unfocused, owner data.
inline constexpr std::uint32_t kListStyle = 0x5001100D;

inline constexpr std::array<ControlTemplate, 20> kObjectControls = {{
    {ids::List, "SysListView32", "", 0, 7, 7, 406, 120, kListStyle, 0x200},
    {65535, "STATIC", "Название:", 0, 7, 136, 60, 8, kLabelStyle, 0x0},
    {ids::Name, "EDIT", "", 0, 70, 134, 200, 14, kEditStyle, 0x200},
    {65535, "STATIC", "Вид:", 0, 7, 154, 60, 8, kLabelStyle, 0x0},
    {ids::Kind, "EDIT", "", 0, 70, 152, 200, 14, kEditStyle, 0x200},
    {65535, "STATIC", "Место:", 0, 7, 172, 60, 8, kLabelStyle, 0x0},
    {ids::Place, "EDIT", "", 0, 70, 170, 200, 14, kEditStyle, 0x200},
    {65535, "STATIC", "Заводской номер:", 0, 7, 190, 60, 8, kLabelStyle, 0x0},
    {ids::Serial, "EDIT", "", 0, 70, 188, 120, 14, kEditStyle, 0x200},
    {65535, "STATIC", "Класс напряжения, кВ:", 0, 278, 136, 80, 8, kLabelStyle, 0x0},
    {ids::VoltageClass, "EDIT", "", 0, 363, 134, 50, 14, kEditStyle, 0x200},
    {65535, "STATIC", "Норма: мин. среднее, кВ:", 0, 278, 154, 84, 8, kLabelStyle, 0x0},
    {ids::NormMean, "EDIT", "", 0, 363, 152, 50, 14, kEditStyle, 0x200},
    {65535, "STATIC", "макс. коэфф. вариации, %:", 0, 278, 172, 84, 8, kLabelStyle, 0x0},
    {ids::NormCoefficient, "EDIT", "", 0, 363, 170, 50, 14, kEditStyle, 0x200},
    {ids::Retired, "BUTTON", "Выведен из работы", 0, 278, 190, 135, 10, kCheckStyle, 0x0},
    {ids::Status, "STATIC", "", 0, 7, 208, 406, 18, kLabelStyle, 0x0},
    {ids::New, "BUTTON", "Новый", 0, 7, 232, 60, 14, kButtonStyle, 0x0},
    {ids::Save, "BUTTON", "Сохранить", 0, 71, 232, 60, 14, kButtonStyle, 0x0},
    {ids::Close, "BUTTON", "Закрыть", 0, 353, 232, 60, 14, kButtonStyle, 0x0},
}};

inline constexpr std::array<ControlTemplate, 19> kMethodControls = {{
    {ids::List, "SysListView32", "", 0, 7, 7, 406, 120, kListStyle, 0x200},
    {65535, "STATIC", "Название:", 0, 7, 136, 60, 8, kLabelStyle, 0x0},
    {ids::Name, "EDIT", "", 0, 70, 134, 200, 14, kEditStyle, 0x200},
    {65535, "STATIC", "Параметры:", 0, 7, 154, 60, 8, kLabelStyle, 0x0},
    {ids::Parameters, "STATIC", "", 0, 70, 154, 200, 8, kLabelStyle, 0x0},
    // The method's parameters are those the main window's panel shows when this is clicked.
    {ids::TakePanel, "BUTTON", "Взять с панели главного окна", 0, 70, 166, 120, 14, kButtonStyle, 0x0},
    {65535, "STATIC", "Норма: мин. среднее, кВ:", 0, 278, 136, 84, 8, kLabelStyle, 0x0},
    {ids::NormMean, "EDIT", "", 0, 363, 134, 50, 14, kEditStyle, 0x200},
    {65535, "STATIC", "макс. коэфф. вариации, %:", 0, 278, 154, 84, 8, kLabelStyle, 0x0},
    {ids::NormCoefficient, "EDIT", "", 0, 363, 152, 50, 14, kEditStyle, 0x200},
    {65535, "STATIC", "Серия: макс. коэфф., %:", 0, 278, 172, 84, 8, kLabelStyle, 0x0},
    {ids::ValidityCoefficient, "EDIT", "", 0, 363, 170, 50, 14, kEditStyle, 0x200},
    {65535, "STATIC", "макс. размах, %:", 0, 278, 190, 84, 8, kLabelStyle, 0x0},
    {ids::ValidityRange, "EDIT", "", 0, 363, 188, 50, 14, kEditStyle, 0x200},
    {ids::Retired, "BUTTON", "Выведена из работы", 0, 7, 190, 135, 10, kCheckStyle, 0x0},
    {ids::Status, "STATIC", "", 0, 7, 208, 406, 18, kLabelStyle, 0x0},
    {ids::New, "BUTTON", "Новая", 0, 7, 232, 60, 14, kButtonStyle, 0x0},
    {ids::Save, "BUTTON", "Сохранить", 0, 71, 232, 60, 14, kButtonStyle, 0x0},
    {ids::Close, "BUTTON", "Закрыть", 0, 353, 232, 60, 14, kButtonStyle, 0x0},
}};

inline constexpr dialog_template::DialogTemplate kObjectsDialog{
    kObjectsTemplateId, kDialogStyle, 0, kObjectsCaption, dialog_template::kFontPoints, dialog_template::kFontFace,
    60, 60, 420, 253, kObjectControls.data(), kObjectControls.size()};
inline constexpr dialog_template::DialogTemplate kMethodsDialog{
    kMethodsTemplateId, kDialogStyle, 0, kMethodsCaption, dialog_template::kFontPoints, dialog_template::kFontFace,
    70, 70, 420, 253, kMethodControls.data(), kMethodControls.size()};

}  // namespace lab_templates
