' The flash control from VBScript, as a production script uses it: created by its ProgID, its
' properties set, the errors the control raises to the script (overflow, an unsupported model, no file
' loaded) read from Err, then a file verified and the scanner behind COM<port> flashed.
' With HISTORY the flash is recorded there.
' Usage: cscript //nologo pylonx-flash.vbs PORT FILE [HISTORY]
Option Explicit
Dim x, ok, save
Set x = CreateObject("Vantor.PylonX")
x.Interactive = False
WScript.Echo "defaults: model " & x.ScannerModel & ", baud " & x.BootFlashBaudRate & ", user mode " & x.UserMode
x.ScannerModel = 1
x.ComPort = CLng(WScript.Arguments(0))

On Error Resume Next
x.ComPort = 70000
WScript.Echo "ComPort = 70000: " & Err.Number & " | " & Err.Source & " | " & Err.Description
Err.Clear
x.ScannerModel = 0
WScript.Echo "ScannerModel = 0: " & Err.Number & " | " & Err.Source & " | " & Err.Description
Err.Clear
x.ScannerModel = 1
x.GetFileID
WScript.Echo "GetFileID with no file: " & Err.Number & " | " & Err.Source
Err.Clear
On Error GoTo 0
WScript.Echo "ComPort after the refused value: " & x.ComPort

If WScript.Arguments.Count > 2 Then x.History = WScript.Arguments(2)
save = False
ok = x.VerifyFile(WScript.Arguments(1), save)
WScript.Echo "VerifyFile: " & ok & ", FileSize " & x.FileSize & ", file ID " & x.GetFileID()
ok = x.FlashScanner()
WScript.Echo "FlashScanner: " & ok & ", last error " & x.LastErrorNumber & " " & x.LastErrorDescription
