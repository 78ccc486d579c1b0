@echo off
type a.obj | "%VELNM_DIR%\velnm.exe" -A -
