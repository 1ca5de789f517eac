; The ZELT-12K installer and its uninstaller (NSIS 3, Unicode).
;
; makensis -DVERSION=1.0.0 -DARCH=x86_64|i686 -DSTAGE=<folder of the
; installed files> -DOUTFILE=<installer> -DICON=<app.ico> zelt.nsi
; (installer/CMakeLists.txt runs it).
;
; Installs for all users into Program Files, with a Start-menu shortcut, an
; optional desktop shortcut and the uninstall entry of "Apps and features".
; An installation there already is upgraded in place: the programs are
; replaced, ZELT_USB.ini is kept.  The journal lives in the user's data
; folder and is never touched, except by the uninstaller when its option
; "delete the test journal" is chosen.
;
; Command line, besides NSIS's own /S (silent) and /D=folder:
;   installer:   /DESKTOP        also the desktop shortcut (off by default)
;   uninstaller: /REMOVEJOURNAL  also delete the test journal (off by default)
; While the program runs, both stop before changing anything (exit code 2,
; or 3 when a file turns out to be in use).

!macro Required SYMBOL
    !ifndef ${SYMBOL}
        !error "makensis -D${SYMBOL}=... is missing"
    !endif
!macroend
!insertmacro Required VERSION
!insertmacro Required ARCH
!insertmacro Required STAGE
!insertmacro Required OUTFILE
!insertmacro Required ICON

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define PRODUCT "ZELT-12K"
!define PROGRAM_EXE "ZELT-12K.exe"
!define JOURNAL_EXE "zelt-journal.exe"
!define SETTINGS_FILE "ZELT_USB.ini"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "${PRODUCT}.lnk"
; The program's main window: a dialog captioned with the product's name.
!define PROGRAM_WINDOW_CLASS "#32770"
!define PROGRAM_WINDOW_CAPTION "${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The program's default journal folder and file (%LOCALAPPDATA%\ZELT-12K\journal.db),
; with SQLite's side files.
!define JOURNAL_FOLDER "$LOCALAPPDATA\ZELT-12K"
!define JOURNAL_FILE "journal.db"

!if "${ARCH}" == "x86_64"
    !define PROGRAM_FILES "$PROGRAMFILES64"
    !define BITS "64"
!else if "${ARCH}" == "i686"
    !define PROGRAM_FILES "$PROGRAMFILES"
    !define BITS "32"
!else
    !error "ARCH must be x86_64 or i686"
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION} (${ARCH})"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the fallback when the system's language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString TextProgram ${LANG_ENGLISH} "${PRODUCT} program"
LangString TextProgram ${LANG_RUSSIAN} "Программа ${PRODUCT}"
LangString TextDesktop ${LANG_ENGLISH} "Desktop shortcut"
LangString TextDesktop ${LANG_RUSSIAN} "Ярлык на рабочем столе"
LangString TextJournal ${LANG_ENGLISH} "Delete the test journal"
LangString TextJournal ${LANG_RUSSIAN} "Удалить журнал испытаний"
LangString TextRunning ${LANG_ENGLISH} "${PRODUCT} is running. Close it and start again."
LangString TextRunning ${LANG_RUSSIAN} "Программа ${PRODUCT} запущена. Закройте её и запустите снова."
LangString TextNotReplaced ${LANG_ENGLISH} "A file of ${PRODUCT} could not be replaced (is the program running?). Close ${PRODUCT} and run this installer again."
LangString TextNotReplaced ${LANG_RUSSIAN} "Не удалось заменить файл программы ${PRODUCT} (она запущена?). Закройте ${PRODUCT} и запустите установку снова."
LangString TextNotRemoved ${LANG_ENGLISH} "$INSTDIR\${PROGRAM_EXE} could not be removed (is the program running?). Nothing was uninstalled."
LangString TextNotRemoved ${LANG_RUSSIAN} "Не удалось удалить $INSTDIR\${PROGRAM_EXE} (программа запущена?). Ничего не удалено."
LangString TextNeeds64 ${LANG_ENGLISH} "This installer is for 64-bit Windows. Use the 32-bit (i686) installer of ${PRODUCT}."
LangString TextNeeds64 ${LANG_RUSSIAN} "Эта программа установки для 64-разрядной Windows. Используйте 32-разрядную (i686) программу установки ${PRODUCT}."

; The installer's and the uninstaller's own version information.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} installer (${ARCH})"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ZELT-12K development group; licence notices in the licences folder"

; Exit codes besides NSIS's own (0 done, 1 cancelled, 2 aborted by the
; script): 3, a program file could not be replaced or removed.
!define EXIT_FILE_IN_USE 3

; Stops here, with a message (none when silent) and exit code 2, while the
; program runs: its files cannot be replaced or removed then.
!macro RefuseWhileRunning
    FindWindow $0 "${PROGRAM_WINDOW_CLASS}" "${PROGRAM_WINDOW_CAPTION}"
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "$(TextRunning)" /SD IDOK
        Abort
    ${EndIf}
!macroend

; ---- Installer ------------------------------------------------------------------

Section "!$(TextProgram)" SecProgram
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    ; A file that cannot be written (in use) is skipped when silent; the
    ; error flag says so, and the installation must not report success.
    ClearErrors
    File "${STAGE}/${PROGRAM_EXE}"
    File "${STAGE}/${JOURNAL_EXE}"
    File "${STAGE}/README.txt"
    ; The default settings only where there are none: an edited file stays.
    SetOverwrite off
    File "${STAGE}/${SETTINGS_FILE}"
    SetOverwrite on
    SetOutPath "$INSTDIR\licences"
    File "${STAGE}/licences/*.txt"
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "$(TextNotReplaced)" /SD IDOK
        SetErrorLevel ${EXIT_FILE_IN_USE}
        Abort
    ${EndIf}

    ; The shortcut's working folder is $OUTDIR: the installation folder,
    ; where the program looks for its settings file.
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${PROGRAM_EXE}" "" "$INSTDIR\${PROGRAM_EXE}" 0

    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(TextDesktop)" SecDesktop
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${PROGRAM_EXE}" "" "$INSTDIR\${PROGRAM_EXE}" 0
SectionEnd

Function .onInit
    !if "${BITS}" == "64"
        ${IfNot} ${RunningX64}
            MessageBox MB_OK|MB_ICONSTOP "$(TextNeeds64)" /SD IDOK
            Abort
        ${EndIf}
        SetRegView 64
    !endif
    !insertmacro RefuseWhileRunning
    ; An earlier installation is upgraded where it is, unless /D= chose a folder.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $INSTDIR == "${PROGRAM_FILES}\${PRODUCT}"
        StrCpy $INSTDIR $0
    ${EndIf}
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/DESKTOP" $2
    ${IfNot} ${Errors}
        SectionSetFlags ${SecDesktop} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

; ---- Uninstaller ------------------------------------------------------------------

Section "!un.$(TextProgram)" UnSecProgram
    SectionIn RO
    SetShellVarContext all
    ; The program first: while it cannot go, everything stays as it is.
    Delete "$INSTDIR\${PROGRAM_EXE}"
    ${If} ${FileExists} "$INSTDIR\${PROGRAM_EXE}"
        MessageBox MB_OK|MB_ICONSTOP "$(TextNotRemoved)" /SD IDOK
        SetErrorLevel ${EXIT_FILE_IN_USE}
        Abort
    ${EndIf}
    Delete "$SMPROGRAMS\${SHORTCUT}"
    Delete "$DESKTOP\${SHORTCUT}"
    Delete "$INSTDIR\${JOURNAL_EXE}"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\${SETTINGS_FILE}"
    Delete "$INSTDIR\licences\*.txt"
    RMDir "$INSTDIR\licences"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only when empty: files the user put there stay.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(TextJournal)" UnSecJournal
    SetShellVarContext current
    Delete "${JOURNAL_FOLDER}\${JOURNAL_FILE}"
    Delete "${JOURNAL_FOLDER}\${JOURNAL_FILE}-wal"
    Delete "${JOURNAL_FOLDER}\${JOURNAL_FILE}-shm"
    Delete "${JOURNAL_FOLDER}\${JOURNAL_FILE}-journal"
    RMDir "${JOURNAL_FOLDER}"
SectionEnd

Function un.onInit
    !if "${BITS}" == "64"
        SetRegView 64
    !endif
    !insertmacro RefuseWhileRunning
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/REMOVEJOURNAL" $2
    ${IfNot} ${Errors}
        SectionSetFlags ${UnSecJournal} ${SF_SELECTED}
    ${EndIf}
FunctionEnd
