// Every text and format the program writes into its windows, in UTF-8, once.
// The window code converts them to Windows-1251 at compile time (CP1251());
// the exports and the dialog template table take the UTF-8 forms.
#pragma once

namespace texts {

// The captions of the six rate radio buttons, in rate-index order.
inline constexpr char kRate0[] = "0,5 кВ/сек";
inline constexpr char kRate1[] = "1,0 кВ/сек";
inline constexpr char kRate2[] = "2,0 кВ/сек";
inline constexpr char kRate3[] = "3,0 кВ/сек";
inline constexpr char kRate4[] = "4,0 кВ/сек";
inline constexpr char kRate5[] = "5,0 кВ/сек";
inline constexpr const char* kRateCaptions[6] = {kRate0, kRate1, kRate2, kRate3, kRate4, kRate5};

// The string table.
inline constexpr char kStatusInitial[] = "Установка высоковольтная";
inline constexpr char kSearching[] = "Поиск аппарата";
inline constexpr char kSeveralApparatuses[] = "Подключено несколько аппаратов";

// Status bar.
inline constexpr char kLidOpen[] = "Открыта крышка";
// START pressed while a test runs is not armed; an armed START that can no
// longer go out is dropped, and the status bar says why.
inline constexpr char kTestRunning[] = "Идёт испытание";
inline constexpr char kStartDroppedTestRunning[] = "ПУСК отменён: идёт испытание";
inline constexpr char kStartDroppedLidOpen[] = "ПУСК отменён: открыта крышка";
inline constexpr char kStartDroppedExpired[] = "ПУСК отменён: параметры не приняты";
inline constexpr char kStartDroppedConnectionLost[] = "ПУСК отменён: связь потеряна";
inline constexpr char kClockSample[] = "00:00:00";
inline constexpr char kTimeLabel[] = "Время:";
inline constexpr char kNameSample[] = "ЗЕЛТ-12К";
inline constexpr char kApparatusLabel[] = "Аппарат:";
inline constexpr char kClockFormat[] = "%2d:%02d:%02d %s";

// The system menu's items (given in UTF-8): the journal window, a copy of
// the shown test, its protocol.
inline constexpr char kJournalMenuItem[] = "Журнал испытаний…";
inline constexpr char kCopyTestMenuItem[] = "Копировать испытание";
inline constexpr char kTestReportMenuItem[] = "Протокол испытания…";

// The journal window's state line: what the journal file is and what went
// wrong with it, each naming the file.
inline constexpr char kJournalFileFormat[] = "%s: %s";  // the state, the file
inline constexpr char kJournalReadOnlyFormat[] = "Журнал открыт только для чтения: %s";
inline constexpr char kJournalSetAsideFormat[] =
    "Файл журнала %s повреждён: он переименован в %s, начат новый журнал.";
inline constexpr char kJournalDamagedFormat[] =
    "Файл журнала %s повреждён; он не изменён, журнал не ведётся.";
inline constexpr char kJournalRefusedFormat[] = "Файл %s не является журналом этой программы (%s); он не изменён.";
inline constexpr char kJournalWaitingFormat[] = "Не записано испытаний: %zu (%s); запись повторяется.";
inline constexpr char kJournalDroppedFormat[] = "Потеряно записей: %llu (очередь переполнена).";
inline constexpr char kJournalMovedFormat[] =
    "Файл журнала %s был перемещён, заменён или удалён; запись идёт в файл, открытый заново по этому пути.";
inline constexpr char kJournalBackupFormat[] = "Журнал обновлён; прежний файл сохранён как %s.";
inline constexpr char kJournalStaleLogFormat[] = "Чужой файл -wal рядом с журналом отложен как %s.";
// At close, when rows could not be written.
inline constexpr char kJournalUnwrittenFormat[] =
    "Не записаны в журнал %s испытания: %zu (%s). Повторить попытку записи?";
inline constexpr char kJournalLostFormat[] = "Испытания не записаны в журнал %s: %zu (%s).";
inline constexpr char kJournalCaption[] = "Журнал испытаний";

// The journal window's line on the lab database: how many of the journal's
// tests the server holds, and when the last went; or why it cannot be reached.
inline constexpr char kLabPendingFormat[] = "в базе лаборатории: %s из %s";
inline constexpr char kLabAllFormat[] = "в базе лаборатории: все %s";
inline constexpr char kLabLastPushFormat[] = ", последняя отправка %s";
inline constexpr char kLabNoJournal[] = "журнал испытаний не открыт, отправлять нечего";
inline constexpr char kLabConnecting[] = "база лаборатории: соединение…";
inline constexpr char kLabUnreachableFormat[] = "база лаборатории недоступна: %s";
// A time today, and one of another day.
inline constexpr char kLabTimeFormat[] = "%02d:%02d";
inline constexpr char kLabDateTimeFormat[] = "%02d.%02d.%04d %02d:%02d";
// Shown once a run, when the journal window first opens.
inline constexpr char kLabPasswordWarning[] =
    "Строка подключения к базе лаборатории содержит пароль. Он используется, но хранить его лучше в "
    "источнике данных ODBC (DSN) или в настройках сервера, а не в ZELT_LAB_DB или ZELT_USB.ini.";
inline constexpr char kLabCaption[] = "База лаборатории";
// The journal window's lab-wide view: the row that stands for the page on
// its way, what the view does not do, another station's test.
inline constexpr char kLabWideLoading[] = "загрузка…";
inline constexpr char kLabWideNotice[] =
    "Вся лаборатория: новые сверху; поиск и сортировка — в журнале станции.";
inline constexpr char kLabWideReadOnlyFormat[] = "Испытание станции %s: только просмотр.";

// Parameter panel and archive view.
inline constexpr char kCountFormat[] = "%1d";
inline constexpr char kMinutesFormat[] = "%1d мин";
inline constexpr char kKilovoltsFormat[] = "%3d кВ";
inline constexpr char kYes[] = "да";
inline constexpr char kNo[] = "нет";
inline constexpr char kFormulaNN1[] = "n( n-1 )";
inline constexpr char kFormulaN1[] = "( n-1 )";
inline constexpr char kArchivedVoltageFormat[] = "%2d,%02d кВ";
inline constexpr char kCoefficientFormat[] = "%3d %%";
inline constexpr char kTestNumberFormat[] = "%05d";

// The journal window's date column says which time it shows: when a test
// downloaded from the archive was first seen, or when a test seen running
// was measured.
inline constexpr char kSeenFromArchive[] = "Загружено";
inline constexpr char kSeenRunning[] = "Испытание";

// The oil's temperature, tenths of a degree Celsius, with a decimal comma.
inline constexpr char kTemperatureFormat[] = "%s%d,%d";

// The journal window's lab controls and their messages.
inline constexpr char kNoChoice[] = "(нет)";
inline constexpr char kNoMethodChosen[] = "Не выбрана методика.";
inline constexpr char kMethodAppliedFormat[] = "Параметры методики «%s» установлены на панели главного окна.";
inline constexpr char kMethodNotApplied[] = "Идёт испытание: параметры методики не установлены.";
// The text typed, then the range in whole degrees.
inline constexpr char kTemperatureInvalidFormat[] = "Температура указана неверно: «%.*s» (от %d до %d °C).";
inline constexpr char kTrendScaleFormat[] = "испытаний: %d, шкала %d,%02d–%d,%02d кВ";
// A method's parameters in one line: measurements, maximum voltage, rate,
// interval, then the delay and the formula when set.
inline constexpr char kParametersFormat[] = "%d изм., %d кВ, %s, %d мин";
inline constexpr char kDelayWord[] = "задержка";

// The registers of objects and methods: their lists' columns and messages.
inline constexpr char kNameColumn[] = "Название";
inline constexpr char kKindColumn[] = "Вид";
inline constexpr char kPlaceColumn[] = "Место";
inline constexpr char kSerialColumn[] = "Зав. №";
inline constexpr char kVoltageClassColumn[] = "Класс, кВ";
inline constexpr char kNormColumn[] = "Норма, кВ";
inline constexpr char kRetiredColumn[] = "Выведен";
inline constexpr char kParametersColumn[] = "Параметры";
inline constexpr char kValidityColumn[] = "Серия";
inline constexpr char kRetiredMark[] = "да";
inline constexpr char kValidityCoefficientFormat[] = "коэфф. ≤ %d %%";
inline constexpr char kValidityRangeFormat[] = "размах ≤ %d %%";
// The ranges are the journal's (journal/journal_lab_values.h), filled in.
inline constexpr char kVoltageClassInvalidFormat[] =
    "Класс напряжения указан неверно: от 0,1 до %d кВ, не более одного знака после запятой.";
inline constexpr char kNormInvalidFormat[] =
    "Норма указана неверно: минимальное среднее от 0,01 до %d кВ; коэффициент вариации — целое число процентов "
    "до %d, только вместе со средним.";
inline constexpr char kValidityInvalidFormat[] = "Правило серии указано неверно: целое число процентов от 0 до %d.";
inline constexpr char kNoParameters[] = "Параметры методики не заданы: нажмите «Взять с панели главного окна».";
inline constexpr char kSavedFormat[] = "Сохранено: «%s».";

// Live readout.
inline constexpr char kCountdownFormat[] = "%2d:%02d";
inline constexpr char kLiveVoltageFormat[] = "%3d,%02d кВ";
inline constexpr char kCurrentFormat[] = "%2d,%03d мА";

}  // namespace texts
