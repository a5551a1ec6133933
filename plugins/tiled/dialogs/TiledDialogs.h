#pragma once
// The tiled-input library's dialog part: registers the Tiled File Input's and the Coverage
// Maker's dialogs, the Text Output's save-file dialog and the Tiled File Input's layout drawing.
void RegisterQuorvaneDialogs();
