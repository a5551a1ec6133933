#pragma once
// The plug-in's dialog part: registers the devices' dialogs, the save-file dialog and the
// file input's layout drawing.
void RegisterCorvexDialogs();
