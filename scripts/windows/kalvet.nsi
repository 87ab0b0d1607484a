; Installer of the register program for the institution's Windows desktops.
; makensis -DVERSION=… -DSOURCE=<the package folder> -DOUTFILE=<setup.exe> -DICON=<kalvet.ico> kalvet.nsi
; A 64-bit installer for the 64-bit program (and for Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma

Name "Kalvet"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
; The manual is looked for at d:\MyPrograms\Kalvet\Instruction.docx.
InstallDir "d:\MyPrograms\Kalvet"
; Installing into a folder of the operator's own needs no administrator.
RequestExecutionLevel user

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Kalvet"
VIAddVersionKey "FileDescription" "Kalvet register installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The institution"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalvet"

Section "Kalvet"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r /x tablica.txt /x SPISO.xlsx "${SOURCE}\*.*"
  ; The operator's own layout and template stay as they are on an update.
  SetOverwrite off
  File "${SOURCE}\tablica.txt"
  File "${SOURCE}\SPISO.xlsx"
  SetOverwrite on

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Kalvet"
  ; The program reads kalvet.cnf, tablica.txt and SPISO.xlsx from its working folder.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Kalvet\Kalvet.lnk" "$INSTDIR\kalvet.exe" "" "$INSTDIR\kalvet.exe" 0
  CreateShortcut "$SMPROGRAMS\Kalvet\Удалить Kalvet.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kalvet"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalvet.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Kalvet\Kalvet.lnk"
  Delete "$SMPROGRAMS\Kalvet\Удалить Kalvet.lnk"
  RMDir "$SMPROGRAMS\Kalvet"
  ; The program's own files; the operator's kalvet.cnf and reports stay.
  Delete "$INSTDIR\kalvet.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\Instruction.docx"
  Delete "$INSTDIR\kalvet.cnf.example"
  RMDir /r "$INSTDIR\plugins"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
