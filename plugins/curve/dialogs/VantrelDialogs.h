#pragma once
// The plug-in's dialog part: registers the curve dialog when the program has a QApplication.
void RegisterVantrelDialogs();
