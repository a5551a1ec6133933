#pragma once
// The plug-in's dialog part: registers the devices' dialogs, the save-file dialog and the
// file input's layout drawing.
void RegisterCorvexDialogs();

class Device;
class QDialog;
class QSpinBox;

// "Set in Layout": ends the dialog as OK, then shows its device in the layout view.
void OnSetInLayout(QDialog* dialog, Device* device);
// Help: the device type's page under the program folder.
void OnDeviceHelp(const Device* device);
// The up-down arrows beside an origin box: each step moves the origin; wide enough for its
// arrows and a few digits of its own count.
QSpinBox* OriginStepper(int id);
