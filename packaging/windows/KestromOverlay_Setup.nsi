; The setup program of Kestrom Overlay: a per-user installation (no elevation) into
; %LOCALAPPDATA%\Programs\KestromOverlay (C:\KestromOverlay without LOCALAPPDATA), the same
; folder the program's install check expects, so no folder can be chosen. The uninstaller is
; "unins000.exe" in that folder, registered for the current user.
; Defines from the build: PRODUCT_EXE (the program), PRODUCT_VERSION, OUTFILE.
; A 64-bit setup program, like the program itself (a 64-bit Wine runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT_NAME "Kestrom Overlay"
!define EXE_NAME "kestrom_overlay.exe"
!define UNINSTALLER "unins000.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestromOverlay"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir ""
ShowInstDetails nevershow
ShowUninstDetails nevershow

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Ukrainian.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The install folder, by the program's own rule (the environment's
; LOCALAPPDATA, else C:\KestromOverlay). /D=... on the command line still wins.
Function .onInit
  SetShellVarContext current
  StrCmp $INSTDIR "" 0 done
  ReadEnvStr $0 LOCALAPPDATA
  StrCmp $0 "" 0 +3
    StrCpy $INSTDIR "C:\KestromOverlay"
    Goto done
  StrCpy $INSTDIR "$0\Programs\KestromOverlay"
  done:
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${PRODUCT_EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The program starts the uninstaller and ends right after; its file may stay locked a moment.
Function un.DeleteProgram
  StrCpy $1 0
  retry:
    Delete "$INSTDIR\${EXE_NAME}"
    IfFileExists "$INSTDIR\${EXE_NAME}" 0 gone
    IntOp $1 $1 + 1
    IntCmp $1 20 gone
    Sleep 250
    Goto retry
  gone:
FunctionEnd

; The program's own files go; the user's settings (config.json) and sound-pack backups stay.
Section "Uninstall"
  Call un.DeleteProgram
  Delete "$INSTDIR\KestromOverlay_old.bak"
  Delete "$INSTDIR\KestromOverlay_update_*.exe"
  Delete "$INSTDIR\crash.log"
  Delete "$INSTDIR\pending_crash.json"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "KestromOverlay"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir "$INSTDIR"
SectionEnd
