@echo off
rem Registers the orva source filter (ORVASplitter.ax) from the folder this
rem script is in, so the FFmpeg DLLs beside it are the ones it loads. Run it
rem as administrator; regsvr32's exit code is passed on.
setlocal
set "HERE=%~dp0"
rem Both ask for something only an administrator may have; one of them
rem answers where the other's service is off.
net session >nul 2>&1
if not errorlevel 1 goto :admin
fltmc >nul 2>&1
if not errorlevel 1 goto :admin
goto :not_admin

:admin
regsvr32 /s "%HERE%ORVASplitter.ax"
set "RC=%ERRORLEVEL%"
if not "%RC%"=="0" goto :failed
echo orva source filter registered from %HERE%
exit /b 0

:failed
echo install: regsvr32 could not register "%HERE%ORVASplitter.ax" (exit code %RC%) 1>&2
exit /b %RC%

:not_admin
echo install: registering a filter needs an administrator: right-click install.cmd and choose "Run as administrator" 1>&2
rem ERROR_ELEVATION_REQUIRED
exit /b 740

