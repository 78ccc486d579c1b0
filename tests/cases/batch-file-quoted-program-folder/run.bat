@echo off
"%VELNM_DIR%"\velnm.exe a.obj
"%VELNM_DIR%\velnm".exe "b c.obj"
"%VELNM_DIR%\velnm.exe" a.obj nothere.obj
