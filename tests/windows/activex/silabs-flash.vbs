' The SiLabs coprocessor control from VBScript: created by its ProgID, the overflow of its 16-bit
' ComPort and an index outside the image read from Err, a file loaded and the coprocessor's loader
' behind COM<port> flashed.
' Usage: cscript //nologo silabs-flash.vbs PORT FILE
Option Explicit
Dim q, ok
Set q = CreateObject("Vantor.QuvexSiLabs")
q.Interactive = False
q.ComPort = CInt(WScript.Arguments(0))
On Error Resume Next
q.ComPort = 70000
WScript.Echo "ComPort = 70000: " & Err.Number
Err.Clear
On Error GoTo 0
ok = q.Verify(WScript.Arguments(1))
WScript.Echo "Verify: " & ok & ", FileSize " & q.FileSize & ", first byte " & q.GetByte(1)
On Error Resume Next
q.GetByte 0
WScript.Echo "GetByte(0): " & Err.Number & " | " & Err.Source
Err.Clear
On Error GoTo 0
ok = q.DownloadSoftware()
WScript.Echo "DownloadSoftware: " & ok & ", last error " & q.LastErrorNumber & " " & q.LastErrorDescription
