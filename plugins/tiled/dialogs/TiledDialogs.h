#pragma once
// The tiled-input library's dialog part: registers the save-file dialog of the Text Output.
void RegisterQuorvaneDialogs();
