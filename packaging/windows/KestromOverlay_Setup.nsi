; The setup program of Kestrom Overlay: a per-user installation (no elevation) into
; %LOCALAPPDATA%\Programs\KestromOverlay (C:\KestromOverlay without LOCALAPPDATA), the same
; folder the program's install check expects, so no folder can be chosen. The uninstaller is
; "unins000.exe" in that folder, registered for the current user.
; Defines from the build: PRODUCT_EXE (the program), PRODUCT_VERSION, OUTFILE and
; PROGRAM_NAMES, the file of the program's fixed names (PRODUCT_NAME, EXE_NAME, TRAY_CLASS, ...).
; A 64-bit setup program, like the program itself (a 64-bit Wine runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "${PROGRAM_NAMES}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define AUMID_KEY "Software\Classes\AppUserModelId\${APP_USER_MODEL_ID}"
; The running copy's tray window (TRAY_CLASS, TRAY_TITLE); closing it takes the program
; through its exit path.
!define WM_CLOSE 0x0010
; How long a running copy gets to end (in 250 ms steps): 20 s until it let go of its guard,
; then 10 s for its file.
!define WINDOW_WAIT_STEPS 80
!define FILE_WAIT_STEPS 40
; The exit code of a setup or uninstall that could not replace or remove the program.
!define EXIT_FILES_IN_USE 3

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir ""
ShowInstDetails nevershow
ShowUninstDetails nevershow

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Ukrainian.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"

Page instfiles

LangString FilesInUse ${LANG_ENGLISH} "Kestrom Overlay is still running and its files cannot be replaced or removed.$\r$\nClose Kestrom Overlay (tray icon, Exit) and run this program again."
LangString FilesInUse ${LANG_UKRAINIAN} "Kestrom Overlay ще працює, і його файли не вдається замінити або видалити.$\r$\nЗакрийте Kestrom Overlay (значок у треї, Вихід) і запустіть цю програму ще раз."
LangString FilesInUse ${LANG_RUSSIAN} "Kestrom Overlay ещё работает, и его файлы не удаётся заменить или удалить.$\r$\nЗакройте Kestrom Overlay (значок в трее, Выход) и запустите эту программу ещё раз."

UninstPage uninstConfirm
UninstPage instfiles

; The install folder, by the program's own rule (the environment's
; LOCALAPPDATA, else C:\KestromOverlay). /D=... on the command line still wins.
Function .onInit
  SetShellVarContext current
  StrCmp $INSTDIR "" 0 done
  ReadEnvStr $0 LOCALAPPDATA
  StrCmp $0 "" 0 +3
    StrCpy $INSTDIR "C:\${PRODUCT_ID}"
    Goto done
  StrCpy $INSTDIR "$0\Programs\${PRODUCT_ID}"
  done:
FunctionEnd

; Asks a running copy to end by closing its tray window (the program then leaves through its
; exit path) and waits, with a limit, until no copy holds the single-instance guard any more.
; A copy that holds the guard but has no window yet is still starting: its window comes.
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
  StrCpy $1 0
  again:
    FindWindow $0 "${TRAY_CLASS}" "${TRAY_TITLE}"
    StrCmp $0 0 no_window
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    Goto next
  no_window:
    ; SYNCHRONIZE access is enough to see whether the guard exists.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${GUARD_MUTEX}") p .r2'
    StrCmp $2 0 done
    System::Call 'kernel32::CloseHandle(p r2)'
  next:
    IntOp $1 $1 + 1
    IntCmp $1 ${WINDOW_WAIT_STEPS} done
    Sleep 250
    Goto again
  done:
FunctionEnd

; Says why and ends with a non-zero exit code, leaving everything as it was.
Function ${un}FailFilesInUse
  MessageBox MB_OK|MB_ICONSTOP "$(FilesInUse)" /SD IDOK
  SetErrorLevel ${EXIT_FILES_IN_USE}
  Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."

; A program that has ended still holds its file a moment: wait until it can be written.
Function WaitUntilReplaceable
  IfFileExists "$INSTDIR\${EXE_NAME}" 0 free
  StrCpy $1 0
  again:
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE_NAME}" a
    IfErrors busy
    FileClose $0
    Goto free
  busy:
    IntOp $1 $1 + 1
    IntCmp $1 ${FILE_WAIT_STEPS} fail 0 fail
    Sleep 250
    Goto again
  fail:
    Call FailFilesInUse
  free:
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  Call CloseRunningCopy
  Call WaitUntilReplaceable
  ; No Abort/Retry/Ignore box: a file that cannot be written fails the setup instead.
  SetOverwrite try
  ClearErrors
  File "/oname=${EXE_NAME}" "${PRODUCT_EXE}"
  IfErrors 0 +2
    Call FailFilesInUse
  SetOverwrite on
  WriteUninstaller "$INSTDIR\${UNINSTALLER_NAME}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_NAME}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_NAME}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; A program that has ended (or that started the uninstaller and ended) may hold its file a
; moment; one that still holds it after the wait fails the uninstall before anything is removed.
Function un.DeleteProgram
  StrCpy $1 0
  retry:
    Delete "$INSTDIR\${EXE_NAME}"
    IfFileExists "$INSTDIR\${EXE_NAME}" 0 gone
    IntOp $1 $1 + 1
    IntCmp $1 ${FILE_WAIT_STEPS} fail 0 fail
    Sleep 250
    Goto retry
  fail:
    Call un.FailFilesInUse
  gone:
FunctionEnd

; The program's own files go; the user's settings (config.json) and sound-pack backups stay.
; The server-cluster block goes first: only the program can remove it.
Section "Uninstall"
  Call un.CloseRunningCopy
  IfFileExists "$INSTDIR\${EXE_NAME}" 0 +2
    ExecWait '"$INSTDIR\${EXE_NAME}" --cleanup-network'
  Call un.DeleteProgram
  Delete "$INSTDIR\${OLD_EXE_NAME}"
  Delete "$INSTDIR\${UPDATE_EXE_PREFIX}*.exe"
  Delete "$INSTDIR\crash.log"
  Delete "$INSTDIR\pending_crash.json"
  Delete "$INSTDIR\kestrom.log"
  Delete "$INSTDIR\kestrom.log.1"
  Delete "$INSTDIR\kestrom.log.2"
  Delete "$INSTDIR\${UNINSTALLER_NAME}"
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT_ID}"
  DeleteRegKey HKCU "${AUMID_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir "$INSTDIR"
SectionEnd
