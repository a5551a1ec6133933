#pragma once
// The plug-in's dialog part: registers the devices' dialogs and the save-file dialog.
void RegisterCorvexDialogs();
